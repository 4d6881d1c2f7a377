/*
 * Builds the fuse and lock dialog from its generated form, reports its four tick-box and edit
 * pairs as fields, and refuses to close while any edit fails number parsing. Each close request
 * that reaches done, including Button1's reject, asks FormCloseQuery first and closes only when it
 * says yes.
 */
#include "app/fuse_lock_dialog.h"

#include "config/number_text.h"
#include "platform/window_font.h"
#include "ui_fuse_lock_dialog.h"

namespace app {

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TForm2>()) {
  ui_->setupUi(this);
  platform::UseDialogFont(*this);
  // Taken after the dialog font is set, so the fixed size is the one that font gives the form.
  setFixedSize(size());
  connect(ui_->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

TForm2::~TForm2() = default;

std::array<QLineEdit*, 4> TForm2::Edits() const { return {ui_->Edit1, ui_->Edit2, ui_->Edit3, ui_->Edit4}; }

FuseLockFields TForm2::Fields() const {
  const std::array<const QCheckBox*, 4> boxes = {ui_->CheckBox1, ui_->CheckBox2, ui_->CheckBox3, ui_->CheckBox4};
  const auto edits = Edits();
  FuseLockFields fields;
  // Index i pairs CheckBox i+1 with Edit i+1, giving the low fuse, high fuse, extended fuse and
  // lock order that the packer expects.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].Write = boxes[i]->isChecked();
    fields[i].Text = edits[i]->text().toStdString();
  }
  return fields;
}

bool TForm2::FormCloseQuery() {
  bool CanClose = true;
  for (QLineEdit* edit : Edits()) {
    std::int32_t value = 0;
    std::int32_t code = 0;
    config::StrToNumber(edit->text().toStdString(), value, code);
    if (code != 0) {
      CanClose = false;
      // Every bad edit takes the focus in turn, so with Edit2 and Edit4 both bad, Edit4 ends with
      // it.
      edit->setFocus();
    }
  }
  return CanClose;
}

void TForm2::done(int result) {
  // Esc, the close box and "OK" all end here; a refused close keeps the
  // dialog open.
  if (FormCloseQuery()) QDialog::done(result);
}

void TForm2::Button1Click() { reject(); }

}  // namespace app

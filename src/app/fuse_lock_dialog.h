#pragma once

#include <QDialog>
#include <memory>

#include "app/fuse_lock_fields.h"

namespace Ui {
class TForm2;
}
class QLineEdit;

namespace app {

// "Propojky a zámky": the fuse and lock bytes that packing may put into the
// BPR header. Created hidden at start-up; its controls keep their stored
// defaults unless someone shows it. Every way of closing it ("OK", Esc, the
// close box) passes through FormCloseQuery.
class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  // What the packer reads, in header order.
  FuseLockFields Fields() const;

  // False (and the focus on the last bad edit) while any edit does not hold
  // a valid number text, ticked or not.
  bool FormCloseQuery();

  Ui::TForm2& Controls() { return *ui_; }

 public slots:
  void done(int result) override;

 private slots:
  void Button1Click();

 private:
  std::array<QLineEdit*, 4> Edits() const;

  std::unique_ptr<Ui::TForm2> ui_;
};

}  // namespace app

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include "platform/message_boxes.h"

namespace platform {

namespace {

QMessageBox::Icon DialogIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// Notes whether the box was closed (close box, or closed by the program)
// before any button was pressed.
class CloseWatch : public QObject {
 public:
  explicit CloseWatch(QMessageBox& box) : box_(box) { box_.installEventFilter(this); }
  bool closedWithoutAnswer() const { return closed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &box_ && event->type() == QEvent::Close && box_.clickedButton() == nullptr) closed_ = true;
    return false;
  }

 private:
  QMessageBox& box_;
  bool closed_ = false;
};

}  // namespace

MessageAnswer PresentWithDialog(const MessageBoxRequest& request) {
  QMessageBox box(DialogIcon(request.icon), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text));
  // Texts carry file and station names: shown as written, never as markup.
  box.setTextFormat(Qt::PlainText);
  if (request.buttons == MessageButtons::Ok) {
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return MessageAnswer::Ok;
  }
  QPushButton* yes = box.addButton(QStringLiteral("&Ano"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&Ne"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);  // Esc answers No, and so does the close box unless the request says otherwise
  const CloseWatch watch(box);
  box.exec();
  if (box.clickedButton() == yes) return MessageAnswer::Yes;
  if (request.closeBoxGivesNoAnswer && watch.closedWithoutAnswer()) return MessageAnswer::None;
  return MessageAnswer::No;
}

}  // namespace platform

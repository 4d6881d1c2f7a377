#include <QMessageBox>
#include <QPushButton>

#include "platform/message_boxes.h"

namespace platform {

namespace {

QMessageBox::Icon DialogIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswer PresentWithDialog(const MessageBoxRequest& request) {
  QMessageBox box(DialogIcon(request.icon), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text));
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
  box.setEscapeButton(no);  // Esc and the close box answer No
  box.exec();
  return box.clickedButton() == yes ? MessageAnswer::Yes : MessageAnswer::No;
}

}  // namespace platform

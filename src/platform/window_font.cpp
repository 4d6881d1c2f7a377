#include "platform/window_font.h"

#include <QFont>
#include <QWidget>

namespace platform {

void UseDialogFont(QWidget& window) {
  QFont font = window.font();
  font.setPixelSize(11);
  window.setFont(font);
}

}  // namespace platform

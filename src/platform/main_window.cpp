#include "platform/main_window.h"

#include <QApplication>
#include <QWidget>

namespace platform {

namespace {

// The object name of the main window (its stored layout's name).
const QString kMainWindowName = QStringLiteral("SendForm1");

}  // namespace

QWidget* VisibleMainWindow() {
  QWidget* found = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == kMainWindowName && window->isVisible()) found = window;
  }
  return found;
}

}  // namespace platform

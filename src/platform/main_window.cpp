/*
 * Finds the shown main window by its object name among the top-level windows, and centres other
 * windows over it or else over their screen.
 */
#include "platform/main_window.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

namespace {

// The object name of the main window (its stored layout's name).
const QString kMainWindowName = QStringLiteral("SendForm1");

}  // namespace

QWidget* VisibleMainWindow() {
  QWidget* found = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // There is no early break, so when several visible windows share the name, the last one listed
    // wins.
    if (window->objectName() == kMainWindowName && window->isVisible()) found = window;
  }
  return found;
}

void CentreOverMainWindow(QWidget& window) {
  const QWidget* over = VisibleMainWindow();
  const QScreen* screen = window.screen();
  const QRect area =
      over != nullptr ? over->frameGeometry() : (screen != nullptr ? screen->availableGeometry() : QRect());
  // With neither a main window nor a screen the area is invalid, and the window stays where it is.
  if (area.isValid()) window.move(area.center() - window.rect().center());
}

}  // namespace platform

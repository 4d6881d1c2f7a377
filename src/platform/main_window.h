#pragma once

class QWidget;

namespace platform {

// The program's main window while it is on the screen; none before it is
// first shown (a window opened during start-up centres on the screen).
QWidget* VisibleMainWindow();

// Places a window in the middle of the main window while that is on the
// screen, else in the middle of the screen.
void CentreOverMainWindow(QWidget& window);

}  // namespace platform

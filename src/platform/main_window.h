#pragma once

class QWidget;

namespace platform {

// The program's main window while it is on the screen; none before it is
// first shown (a window opened during start-up centres on the screen).
QWidget* VisibleMainWindow();

}  // namespace platform

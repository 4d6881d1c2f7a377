#pragma once

class QWidget;

namespace platform {

// The windows were laid out for an 8-point dialog font of 11 pixels; the
// same pixel height keeps every caption inside its control, whatever the
// screen's resolution says.
void UseDialogFont(QWidget& window);

}  // namespace platform

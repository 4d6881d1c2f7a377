#pragma once

class QWidget;

namespace platform {

// The windows were laid out for an 8-point dialog font of 11 pixels; the
// same pixel height keeps every caption inside its control, whatever the
// screen's resolution says.
void UseDialogFont(QWidget& window);

// The dialog font, semi-condensed, for a window whose captions stand close
// to the next control: the font it was laid out for is narrower than the
// system's sans serif face.
void UseNarrowDialogFont(QWidget& window);

}  // namespace platform

/*
 * Fixes a window's font at an 11-pixel height, keeping its family; the narrow variant then also
 * sets semi-condensed stretch.
 */
#include "platform/window_font.h"

#include <QFont>
#include <QWidget>

namespace platform {

void UseDialogFont(QWidget& window) {
  QFont font = window.font();
  font.setPixelSize(11);
  window.setFont(font);
}

void UseNarrowDialogFont(QWidget& window) {
  UseDialogFont(window);
  QFont font = window.font();
  font.setStretch(QFont::SemiCondensed);
  window.setFont(font);
}

}  // namespace platform

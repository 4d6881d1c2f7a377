#pragma once

// Checks that texts appear on screen as a person would see them: each text is
// drawn alone in its control's font and looked for, pixel by pixel, where its
// control stands in a screenshot of the window.

#include <QFont>
#include <QRect>
#include <QString>
#include <string>

#include "support/window_shot.h"

class QWidget;

namespace testsupport {

// A screenshot of the window once it has been drawn, kept under `name` in
// QUILL_SCREENSHOT_DIR (else the temporary folder) for a person to look at.
WindowShot Screenshot(QWidget& window, const std::string& name);

// The best match, within `area` of the shot, of the text drawn at a few
// sub-pixel shifts; a text counts as shown from kShownShare on.
double ShownShare(const WindowShot& shot, const QString& text, const QFont& font, const QRect& area);
// The same for a text of `control`: in its font, where it stands.
double ShownShare(const WindowShot& shot, const QWidget& control, const QString& text);
inline constexpr double kShownShare = 0.97;
// Whether the font has a real glyph for every character of the text.
bool AllGlyphsInFont(const QString& text, const QFont& font);

// The text of `control` is drawn with real glyphs of its font and found
// where the control stands.
void ExpectShown(const WindowShot& shot, const QWidget& control, const QString& text);

}  // namespace testsupport

#pragma once

// Checks that texts appear on screen as a person would see them: each text is
// drawn alone in its control's font and looked for, pixel by pixel, in a
// screenshot of the window.

#include <QFont>
#include <QImage>
#include <QString>
#include <string>

class QWidget;

namespace testsupport {

// The ink of a text (dark pixels) as it is drawn in `font`, starting
// `shift` of a pixel to the right (centred captions land between pixels).
QImage InkOf(const QString& text, const QFont& font, qreal shift = 0);

// The best share of ink pixels that match at some place of the screenshot.
double BestMatch(const QImage& screen, const QImage& ink);

// A screenshot of the window once it has been drawn, kept under `name` in
// QUILL_SCREENSHOT_DIR (else /tmp) for a person to look at.
QImage Screenshot(QWidget& window, const std::string& name);

// The best match of the text drawn at a few sub-pixel shifts; a text counts
// as shown from kShownShare on.
double ShownShare(const QImage& shot, const QString& text, const QFont& font);
inline constexpr double kShownShare = 0.97;
// Whether the font has a real glyph for every character of the text.
bool AllGlyphsInFont(const QString& text, const QFont& font);

// The text is drawn with real glyphs of the font and found in the shot.
void ExpectShown(const QImage& shot, const QString& text, const QFont& font);

}  // namespace testsupport

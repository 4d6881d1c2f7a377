#include "support/screen_text.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/wait_for.h"

namespace testsupport {

namespace {

// The ink of a text (dark pixels) as it is drawn in `font`, starting
// `shift` of a pixel to the right (centred captions land between pixels).
QImage InkOf(const QString& text, const QFont& font, qreal shift) {
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPointF(2 + shift, 2 + metrics.ascent()), text);
  painter.end();
  return image;
}

}  // namespace

WindowShot Screenshot(QWidget& window, const std::string& name) {
  // On the screen (which a busy X server may take long to show; the shot
  // tells when it never came), then its paint and what follows it settle.
  [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&window, kHangBoundMs);
  QTest::qWait(300);
  const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
  const char* keep = std::getenv("QUILL_SCREENSHOT_DIR");
  const std::filesystem::path folder = keep != nullptr ? keep : std::filesystem::temp_directory_path();
  shot.save(QString::fromStdString((folder / name).string()));
  return WindowShot(window, shot);
}

double ShownShare(const WindowShot& shot, const QString& text, const QFont& font, const QRect& area) {
  double match = 0;
  for (const qreal shift : {0.0, 0.25, 0.5, 0.75})
    match = std::max(match, shot.BestMatch(InkOf(text, font, shift), area));
  return match;
}

double ShownShare(const WindowShot& shot, const QWidget& control, const QString& text) {
  return ShownShare(shot, text, control.font(), shot.AreaOf(control));
}

bool AllGlyphsInFont(const QString& text, const QFont& font) {
  const QFontMetrics metrics(font);
  return std::all_of(text.begin(), text.end(), [&](QChar c) { return metrics.inFont(c); });
}

void ExpectShown(const WindowShot& shot, const QWidget& control, const QString& text) {
  // Drawn glyphs, not the boxes of a font without them.
  const QFontMetrics metrics(control.font());
  for (const QChar c : text) EXPECT_TRUE(metrics.inFont(c)) << text.toStdString() << ": " << QString(c).toStdString();
  EXPECT_GE(ShownShare(shot, control, text), kShownShare)
      << text.toStdString() << " in " << control.objectName().toStdString();
}

}  // namespace testsupport

#include "support/screen_text.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/wait_for.h"

namespace testsupport {

namespace {

// The core of each stroke (pixels that anti-aliasing leaves nearly black)
// must be dark on screen; edge pixels depend on the background and are not
// compared.
bool Core(QRgb pixel) { return qGray(pixel) < 64; }
bool Dark(QRgb pixel) { return qGray(pixel) < 128; }

}  // namespace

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

double BestMatch(const QImage& screen, const QImage& ink) {
  std::vector<QPoint> inkPoints;
  for (int y = 0; y < ink.height(); ++y) {
    for (int x = 0; x < ink.width(); ++x) {
      if (Core(ink.pixel(x, y))) inkPoints.emplace_back(x, y);
    }
  }
  if (inkPoints.empty()) return 0.0;
  double best = 0.0;
  for (int top = 0; top + ink.height() <= screen.height(); ++top) {
    for (int left = 0; left + ink.width() <= screen.width(); ++left) {
      int hits = 0;
      for (const QPoint& p : inkPoints) hits += Dark(screen.pixel(left + p.x(), top + p.y())) ? 1 : 0;
      best = std::max(best, static_cast<double>(hits) / static_cast<double>(inkPoints.size()));
    }
  }
  return best;
}

QImage Screenshot(QWidget& window, const std::string& name) {
  // On the screen (which a busy X server may take long to show; the shot
  // tells when it never came), then its paint and what follows it settle.
  QTest::qWaitForWindowExposed(&window, kHangBoundMs);
  QTest::qWait(300);
  const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
  const char* keep = std::getenv("QUILL_SCREENSHOT_DIR");
  shot.save(QString::fromStdString((std::filesystem::path(keep ? keep : "/tmp") / name).string()));
  return shot;
}

double ShownShare(const QImage& shot, const QString& text, const QFont& font) {
  double match = 0;
  for (const qreal shift : {0.0, 0.25, 0.5, 0.75}) match = std::max(match, BestMatch(shot, InkOf(text, font, shift)));
  return match;
}

bool AllGlyphsInFont(const QString& text, const QFont& font) {
  const QFontMetrics metrics(font);
  return std::all_of(text.begin(), text.end(), [&](QChar c) { return metrics.inFont(c); });
}

void ExpectShown(const QImage& shot, const QString& text, const QFont& font) {
  // Drawn glyphs, not the boxes of a font without them.
  const QFontMetrics metrics(font);
  for (const QChar c : text) EXPECT_TRUE(metrics.inFont(c)) << text.toStdString() << ": " << QString(c).toStdString();
  EXPECT_GE(ShownShare(shot, text, font), kShownShare) << text.toStdString();
}

}  // namespace testsupport

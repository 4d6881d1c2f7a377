#include "support/window_shot.h"

#include <QWidget>
#include <algorithm>

namespace testsupport {

namespace {

// The ink's edges and the screen's anti-aliasing depend on the background;
// room for them, and for a text its control draws up to its edge.
constexpr int kMargin = 8;

// The core of each stroke (pixels that anti-aliasing leaves nearly black)
// must be dark on screen, and the paper between and around the strokes
// (pixels the text leaves untouched) must not: a dark patch is no text.
// Edge pixels depend on the background and are not compared.
bool Core(QRgb pixel) { return qGray(pixel) < 64; }
bool Paper(QRgb pixel) { return qGray(pixel) == 255; }
bool Dark(QRgb pixel) { return qGray(pixel) < 128; }

struct InkPoints {
  std::vector<QPoint> core;
  std::vector<QPoint> paper;
};

InkPoints PointsOf(const QImage& ink) {
  const QImage rgb = ink.convertToFormat(QImage::Format_RGB32);
  InkPoints points;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      if (Core(row[x])) points.core.emplace_back(x, y);
      if (Paper(row[x])) points.paper.emplace_back(x, y);
    }
  }
  return points;
}

}  // namespace

WindowShot::WindowShot(const QWidget& window, const QImage& image) : window_(&window), size_(image.size()) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  dark_.reserve(static_cast<std::size_t>(size_.width()) * static_cast<std::size_t>(size_.height()));
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) dark_.push_back(testsupport::Dark(row[x]) ? 1 : 0);
  }
}

QRect WindowShot::AreaOf(const QWidget& control) const {
  const QPoint origin = &control == window_ ? QPoint(0, 0) : control.mapTo(window_, QPoint(0, 0));
  return QRect(origin, control.size()).adjusted(-kMargin, -kMargin, kMargin, kMargin).intersected(Whole());
}

double WindowShot::BestMatch(const QImage& ink, const QRect& area) const {
  const InkPoints points = PointsOf(ink);
  if (points.core.empty()) return 0.0;
  double best = 0.0;
  for (int top = area.top(); top + ink.height() <= area.bottom() + 1; ++top) {
    for (int left = area.left(); left + ink.width() <= area.right() + 1; ++left) {
      const QPoint at(left, top);
      const double core = ShareAbove(points.core, at, true, best);
      if (core > best) best = std::max(best, std::min(core, ShareAbove(points.paper, at, false, best)));
    }
  }
  return best;
}

double WindowShot::ShareAbove(const std::vector<QPoint>& part, QPoint at, bool dark, double floor) const {
  if (part.empty()) return 1.0;
  // More misses than this put the share below the floor.
  const auto allowed = static_cast<std::size_t>((1.0 - floor) * static_cast<double>(part.size()));
  std::size_t misses = 0;
  for (const QPoint& p : part) {
    if (Dark(at.x() + p.x(), at.y() + p.y()) != dark && ++misses > allowed) return 0.0;
  }
  return static_cast<double>(part.size() - misses) / static_cast<double>(part.size());
}

}  // namespace testsupport

#pragma once

// A screenshot of a window with its dark pixels worked out once, so that many
// texts can be looked for in it cheaply, each where its control is.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

class QWidget;

namespace testsupport {

class WindowShot {
 public:
  // `window` is the window shown in `image`; it must outlive the shot.
  WindowShot(const QWidget& window, const QImage& image);

  QRect Whole() const { return QRect(QPoint(0, 0), size_); }
  // Where `control`, a widget inside the window, stands in the shot, grown
  // by a margin for the ink a control draws up to its edges, within the shot.
  QRect AreaOf(const QWidget& control) const;
  // How well `ink` (a text drawn black on white) matches the shot at its best
  // place wholly within `area`: the smaller of the shares of its strokes'
  // core pixels that are dark there and of its paper pixels that are not; 0
  // when the ink does not fit in the area or has no core.
  double BestMatch(const QImage& ink, const QRect& area) const;

 private:
  // The share of `part` (points of an ink placed at `at`) whose pixels are
  // dark (or, for paper, not); 0 as soon as it cannot exceed `floor`, so
  // that a place worse than the best so far is left early.
  double ShareAbove(const std::vector<QPoint>& part, QPoint at, bool dark, double floor) const;
  bool Dark(int x, int y) const { return dark_[static_cast<std::size_t>(y * size_.width() + x)] != 0; }

  const QWidget* window_;
  QSize size_;
  std::vector<std::uint8_t> dark_;  // one per pixel, row by row
};

}  // namespace testsupport

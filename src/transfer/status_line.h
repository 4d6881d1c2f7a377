#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

namespace transfer {

// The progress window's one-panel status bar. Its owner draws the panel
// (set through SetDrawPanel); this widget only holds the text and asks for
// a redraw when it changes.
class StatusLine : public QWidget {
  Q_OBJECT

 public:
  using DrawPanel = std::function<void(QPainter& painter, const QRect& rect)>;

  explicit StatusLine(QWidget* parent = nullptr);

  void SetText(const QString& text);
  const QString& Text() const { return text_; }
  void SetDrawPanel(DrawPanel draw) { draw_ = std::move(draw); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  DrawPanel draw_;
};

}  // namespace transfer

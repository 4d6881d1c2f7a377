/*
 * Holds the status text and leaves all painting to the owner's callback.
 */
#include "transfer/status_line.h"

#include <QPainter>

namespace transfer {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {}

void StatusLine::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void StatusLine::paintEvent(QPaintEvent*) {
  // No callback set: the panel stays unpainted.
  if (!draw_) return;
  QPainter painter(this);
  draw_(painter, rect());
}

}  // namespace transfer

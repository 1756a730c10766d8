// SPDX-License-Identifier: MIT
// A lamp of the board window: on or off, with a caption, readable by a screen reader.
#include "sim/window/lamp.h"

#include <QPainter>

namespace tastomat::sim {
namespace {

// Circle size and the gap kept around it in pixels; sizeHint and paintEvent both use them, so the
// hint and the drawing agree.
constexpr int diameter = 22;
constexpr int margin = 3;

}  // namespace

Lamp::Lamp(const QString& accessibleName, const QString& caption, QColor onColour, QWidget* parent)
    : QWidget(parent), caption_(caption), onColour_(onColour) {
  setAccessibleName(accessibleName);
  setToolTip(accessibleName);
  // on_ starts true, so this call passes setOn's early return and sets the description "AUS".
  setOn(false);
}

void Lamp::setOn(bool on) {
  // An unchanged state returns early, so refreshing with the same value causes no repaint or
  // description change.
  if (on == on_) {
    return;
  }
  on_ = on;
  setAccessibleDescription(on ? QStringLiteral("EIN") : QStringLiteral("AUS"));
  update();
}

QSize Lamp::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = diameter;
  for (const QString& line : caption_.split('\n')) {
    width = std::max(width, metrics.horizontalAdvance(line));
  }
  // One text line per newline plus one: a caption with one '\n' gives lines = 2, so height = 22 +
  // 6 + 2 × font height.
  const int lines = static_cast<int>(caption_.count('\n')) + 1;
  return {width + 2 * margin, diameter + 2 * margin + lines * metrics.height()};
}

void Lamp::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect circle((width() - diameter) / 2, margin, diameter, diameter);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
  painter.setBrush(on_ ? onColour_ : palette().color(QPalette::Mid));
  painter.drawEllipse(circle);
  // The caption fills the space below the circle after one margin, which matches the height that
  // sizeHint asked for.
  const QRect text(0, circle.bottom() + margin, width(), height() - circle.bottom() - margin);
  painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop, caption_);
}

}  // namespace tastomat::sim

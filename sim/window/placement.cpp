// SPDX-License-Identifier: MIT
// Where the board's window opens: beside the panel's centred main window, not under it.
#include "sim/window/placement.h"

#include <algorithm>

#include "panel/layout.h"

namespace tastomat::sim {
namespace {

constexpr int gap = 8;  // between the two frames

// The client area where the panel opens its main window: centred on the
// screen's available area.
QRect panelArea(const QRect& available) {
  QRect area(0, 0, mainWindowWidth, mainWindowHeight);
  area.moveCenter(available.center());
  return area;
}

}  // namespace

QRect besidePanel(const QRect& available, const QSize& wanted) {
  const QRect room = available - frameAllowance;
  const int height = std::min(wanted.height(), room.height());
  const int besideX =
      panelArea(available).right() + 1 + frameAllowance.right() + gap + frameAllowance.left();
  const int x = std::max(room.left(), std::min(besideX, room.right() + 1 - wanted.width()));
  const int y = std::max(room.top(), available.center().y() - height / 2);
  return {x, y, wanted.width(), height};
}

}  // namespace tastomat::sim

// SPDX-License-Identifier: MIT
// Where the board's window opens: beside the panel's centred main window, not under it.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace tastomat::sim {

// Room a window manager's frame may take around a client area: a title bar
// above, thin borders elsewhere.
inline constexpr QMargins frameAllowance{2, 30, 2, 8};

// The client area for the board's window of the wanted size: right of the
// panel's main window, or flush with the screen's right edge where the room
// beside it is narrower; centred in height as the panel is, and no taller than
// the screen. Frames included, it stays on the screen, and on a screen with
// room for both (1280 x 1024 and up) it does not cover the panel.
QRect besidePanel(const QRect& available, const QSize& wanted);

}  // namespace tastomat::sim

// SPDX-License-Identifier: MIT
// The program's windows over Qt: a window with its controls, timers and tab order.
#pragma once

#include <QTimer>

#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/qt/control_kinds.h"
#include "platform/qt/qt_widgets.h"

class QPushButton;

namespace tastomat {

struct Control {
  const ControlAdapter* adapter = nullptr;
  Align align = Align::Left;
  QWidget* widget = nullptr;  // owned by its window
};

struct Window {
  WindowId id = noWindow;
  std::unique_ptr<PlatformWindow> widget;
  std::map<int, Control> controls;
  QWidget* lastFocusable = nullptr;
  QPushButton* defaultButton = nullptr;
  // The control whose keyboard focus the window holds while it is disabled.
  QWidget* focusHeldFor = nullptr;
  std::map<int, std::unique_ptr<QTimer>> timers;  // destroyed before the widget
};

// A window of the given client size and frame, centred on the screen, in the
// program's dialog font; not shown yet.
std::unique_ptr<PlatformWindow> makeWindowWidget(int clientWidth, int clientHeight,
                                                 const std::string& title, FrameKind frame);

// Places a control made for the window, in the window's tab order if it takes focus.
void placeControl(Window& window, const ControlSpec& spec, const ControlAdapter& adapter,
                  QWidget* widget);

// Qt hands the focus of a control that is being disabled to the next one in
// the tab chain, where Space or Enter would then press a button nobody chose.
// Called before the control is disabled, the window itself takes the focus
// instead (keys there do nothing); called after it is enabled again, the
// control gets it back, unless the focus has moved on meanwhile.
void holdFocusWhileDisabled(Window& window, QWidget* control);
void giveFocusBack(Window& window, QWidget* control);

}  // namespace tastomat

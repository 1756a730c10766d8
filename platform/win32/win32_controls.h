// SPDX-License-Identifier: MIT
// One small adapter per control kind: how it is made, placed, read and written as Win32 child
// windows.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_media.h"

namespace tastomat {

class ControlAdapter;

// A control of a window, in the layout's pixels (96 per inch) and as made.
struct Win32Control {
  ControlSpec spec;  // id, kind, place, alignment, range as created
  const ControlAdapter* adapter = nullptr;
  HWND hwnd = nullptr;       // the control; a spin box's edit field
  HWND arrows = nullptr;     // a spin box's up-down control
  HWND nameLabel = nullptr;  // hidden label with the accessible name
  std::optional<COLORREF> colour;
  int reported = 0;                  // slider, spin box: the value last reported or set
  bool settingInCode = false;        // a change notified now is not the user's
  const Picture* picture = nullptr;  // image: the loaded picture
  Picture shown;                     // image: the picture at the window's scale
};

// What a control needs from its window when it is made or placed.
struct ControlMaking {
  HWND parent = nullptr;
  HFONT font = nullptr;
  UINT dpi = 96;
};

// Pixels of the layout at the window's DPI; a rectangle scales by its edges,
// so controls that touch in the layout touch on screen.
int scaled(int layoutPixels, UINT dpi);
RECT scaledRect(int x, int y, int w, int h, UINT dpi);

// The calls that differ by kind. What a kind does not have (the text of a
// slider, the state of a button) reads as "" or 0 and writes as nothing.
// Setting in code reports nothing.
class ControlAdapter {
 public:
  virtual ~ControlAdapter() = default;
  // Makes the child window(s) of control.spec into control; false if it cannot.
  virtual bool make(const ControlMaking& making, Win32Control& control) const = 0;
  // Puts the control at its layout place at the window's DPI.
  virtual void place(const ControlMaking& making, Win32Control& control) const;
  virtual std::string text(const Win32Control& control) const;
  // An unchanged text costs nothing: the main loop rewrites labels every pass.
  virtual void setText(Win32Control& control, const std::string& text) const;
  virtual int state(const Win32Control& /*control*/) const { return 0; }
  virtual void setState(Win32Control& /*control*/, int /*value*/) const {}
  // Whether a notification from the control (WM_COMMAND's code, or
  // WM_HSCROLL's) is user input to report as the control's event.
  virtual bool reports(Win32Control& /*control*/, UINT /*notification*/) const { return false; }
  virtual void setEnabled(Win32Control& control, bool enabled) const;
  // The width (layout pixels) that the caption has inside the control, or
  // -1 for a control without a caption to fit (a number, several lines).
  virtual int captionRoom(const ControlSpec& /*spec*/) const { return -1; }
};

// The adapter of a kind, from one table; nullptr for a kind it does not know.
const ControlAdapter* adapterFor(ControlKind kind);

// Notifications that WM_HSCROLL stands for in reports().
inline constexpr UINT scrollNotification = 0xFFFF;

}  // namespace tastomat

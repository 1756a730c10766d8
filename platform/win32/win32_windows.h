// SPDX-License-Identifier: MIT
// The program's top-level windows over Win32: a window with its controls, font, tooltips,
// timers and icon, at the DPI of the screen it is on.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_controls.h"
#include "platform/win32/win32_media.h"

namespace tastomat {

struct Win32Window {
  Win32Window() = default;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;
  ~Win32Window();

  WindowId id = noWindow;
  HWND hwnd = nullptr;
  FrameKind frame = FrameKind::TitleOnly;
  int clientWidth = 0;  // layout pixels
  int clientHeight = 0;
  UINT dpi = 96;
  int fontPixels = 0;  // the font's height in layout pixels (see fitFont)
  HFONT font = nullptr;
  HWND tooltip = nullptr;
  std::map<int, Win32Control> controls;
  int defaultButton = 0;  // ControlId of the default push button, 0: none
  std::set<int> timers;   // armed timer ids
  Picture iconPicture;    // what the icons are made from
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;

  ControlMaking making() const { return {hwnd, font, dpi}; }
  // The control whose (first) child window this is; nullptr if none.
  Win32Control* controlOf(HWND child);
};

// Registers the window class once, with the given window procedure.
void registerWindowClass(WNDPROC windowProc);

// Makes the window hidden, with the client size at the DPI of the primary
// screen, centred on that screen's work area; createParam reaches WM_NCCREATE.
// The frame has no sizing border and no maximise box.
bool makeTopWindow(Win32Window& window, const std::string& title, void* createParam);

// The window's font, places and pictures at the DPI: when it is made and
// when it moves to a screen of another DPI (WM_DPICHANGED, with the rectangle
// Windows suggests).
void applyDpi(Win32Window& window, UINT dpi, const RECT* suggested);

// Makes the control's child windows, named for a screen reader, placed, with
// its tooltip; false if it could not be made.
bool makeControl(Win32Window& window, Win32Control& control);

// Title-bar and task-bar icons from the picture, at the window's DPI; the
// window keeps the picture for another DPI.
void setIcons(Win32Window& window, Picture picture);

}  // namespace tastomat

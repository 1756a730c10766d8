// SPDX-License-Identifier: MIT
// The program's top-level windows over Win32: a window with its controls, font, tooltips,
// timers and icon, at the DPI of the screen it is on.
#include "platform/win32/win32_windows.h"

#include <commctrl.h>

#include <cwchar>
#include <utility>

#include "platform/win32/control_ids.h"
#include "platform/win32/win32_text.h"

namespace tastomat {
namespace {

// The layout was made for the classic dialog font: "MS Shell Dlg 2" at 8
// points (Tahoma; 11 pixels at 96 DPI), the font of a dialog template with
// DS_SHELLFONT. The larger message font of Windows 10 (Segoe UI 9 pt) would
// not fit the longer captions into their fixed-size buttons, and where the
// face is wider than the layout's (a substitute), a window takes a smaller
// size of it, down to the smallest, so that no caption is cut off.
constexpr int dialogFontPixels = 11;
constexpr int smallestFontPixels = 8;
constexpr wchar_t dialogFontFace[] = L"MS Shell Dlg 2";
// Long tooltips wrap at this width (layout pixels).
constexpr int tooltipWidth = 400;

HFONT dialogFont(UINT dpi, int pixels) {
  LOGFONTW font{};
  font.lfHeight = -scaled(pixels, dpi);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  std::wcsncpy(font.lfFaceName, dialogFontFace, LF_FACESIZE - 1);
  return CreateFontIndirectW(&font);
}

DWORD styleFor(FrameKind frame) {
  switch (frame) {
    case FrameKind::TitleOnly:
      return WS_OVERLAPPED | WS_CAPTION;
    case FrameKind::SystemMenu:
      return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    case FrameKind::SystemMenuMinimise:
      return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  }
  return WS_OVERLAPPED | WS_CAPTION;
}

// The small windows (login, connection) look like dialogs: no icon.
DWORD exStyleFor(FrameKind frame) {
  return frame == FrameKind::SystemMenuMinimise ? 0 : WS_EX_DLGMODALFRAME;
}

RECT workAreaOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  return info.rcWork;
}

HWND tooltipOf(Win32Window& window) {
  if (window.tooltip == nullptr) {
    // TTS_ALWAYSTIP: also while the window is inactive; TTS_NOPREFIX: an
    // ampersand shows as it is.
    window.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                     WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window.hwnd,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window.tooltip != nullptr) {
      SendMessageW(window.tooltip, TTM_SETMAXTIPWIDTH, 0, scaled(tooltipWidth, window.dpi));
    }
  }
  return window.tooltip;
}

// The width of one line of text in the font, in pixels.
int textWidth(HFONT font, const std::wstring& text) {
  HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

// The window's font and the controls' places at its DPI and font size.
void applyFont(Win32Window& window) {
  HFONT old = std::exchange(window.font, dialogFont(window.dpi, window.fontPixels));
  const ControlMaking making = window.making();
  for (auto& [id, control] : window.controls) {
    for (HWND part : {control.hwnd, control.arrows}) {
      if (part != nullptr) {
        SendMessageW(part, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), TRUE);
      }
    }
    control.adapter->place(making, control);
  }
  if (old != nullptr) {
    DeleteObject(old);
  }
}

// Makes the window's font smaller while the control's caption does not fit
// its room; every control then takes the smaller font.
void fitFont(Win32Window& window, const Win32Control& control) {
  const int room = control.adapter->captionRoom(control.spec);
  if (room <= 0) {
    return;
  }
  const std::wstring text = toScreenText(control.spec.text);
  const int roomPixels = scaled(room, window.dpi);
  int pixels = window.fontPixels;
  while (pixels > smallestFontPixels) {
    HFONT font = dialogFont(window.dpi, pixels);
    const bool fits = textWidth(font, text) <= roomPixels;
    DeleteObject(font);
    if (fits) {
      break;
    }
    --pixels;
  }
  if (pixels != window.fontPixels) {
    window.fontPixels = pixels;
    applyFont(window);
  }
}

void addTooltip(Win32Window& window, HWND child, const std::wstring& text) {
  HWND tooltip = tooltipOf(window);
  if (tooltip == nullptr || child == nullptr) {
    return;
  }
  std::wstring copy = text;  // the tooltip keeps its own copy
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window.hwnd;
  tool.uId = reinterpret_cast<UINT_PTR>(child);
  tool.lpszText = copy.data();
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace

Win32Window::~Win32Window() {
  for (auto& [id, control] : controls) {
    if (!control.shown.empty()) {
      const auto previous =
          reinterpret_cast<HBITMAP>(SendMessageW(control.hwnd, STM_SETIMAGE, IMAGE_BITMAP, 0));
      if (previous != nullptr && previous != control.shown.bitmap()) {
        DeleteObject(previous);
      }
    }
  }
  if (hwnd != nullptr) {
    DestroyWindow(hwnd);  // with its children and the tooltip it owns
  }
  if (font != nullptr) {
    DeleteObject(font);
  }
  for (HICON icon : {bigIcon, smallIcon}) {
    if (icon != nullptr) {
      DestroyIcon(icon);
    }
  }
}

Win32Control* Win32Window::controlOf(HWND child) {
  const int childId = GetDlgCtrlID(child);
  const int id = childId >= win32::spinArrowsIdBase ? childId - win32::spinArrowsIdBase
                                                    : childId - win32::childIdBase;
  const auto found = controls.find(id);
  if (found == controls.end() || (found->second.hwnd != child && found->second.arrows != child)) {
    return nullptr;
  }
  return &found->second;
}

void registerWindowClass(WNDPROC windowProc) {
  static bool registered = false;
  if (registered) {
    return;
  }
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = win32::windowClassName;
  registered = RegisterClassExW(&windowClass) != 0;
}

bool makeTopWindow(Win32Window& window, const std::string& title, void* createParam) {
  // Made on the primary screen, so that it starts at that screen's DPI.
  const RECT work = workAreaOf(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  window.hwnd =
      CreateWindowExW(exStyleFor(window.frame), win32::windowClassName, toScreenText(title).c_str(),
                      styleFor(window.frame), work.left, work.top, 100, 100, nullptr, nullptr,
                      GetModuleHandleW(nullptr), createParam);
  if (window.hwnd == nullptr) {
    return false;
  }
  applyDpi(window, GetDpiForWindow(window.hwnd), nullptr);
  return true;
}

void applyDpi(Win32Window& window, UINT dpi, const RECT* suggested) {
  window.dpi = dpi == 0 ? 96 : dpi;
  if (window.fontPixels == 0) {
    window.fontPixels = dialogFontPixels;
  }
  applyFont(window);
  if (window.tooltip != nullptr) {
    SendMessageW(window.tooltip, TTM_SETMAXTIPWIDTH, 0, scaled(tooltipWidth, window.dpi));
  }
  if (!window.iconPicture.empty()) {
    setIcons(window, std::move(window.iconPicture));
  }

  RECT frame{0, 0, scaled(window.clientWidth, window.dpi), scaled(window.clientHeight, window.dpi)};
  AdjustWindowRectExForDpi(&frame, styleFor(window.frame), FALSE, exStyleFor(window.frame),
                           window.dpi);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  int x = 0;
  int y = 0;
  if (suggested != nullptr) {
    x = suggested->left;
    y = suggested->top;
  } else {
    const RECT work = workAreaOf(MonitorFromWindow(window.hwnd, MONITOR_DEFAULTTOPRIMARY));
    x = work.left + (work.right - work.left - width) / 2;
    y = work.top + (work.bottom - work.top - height) / 2;
  }
  SetWindowPos(window.hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window.hwnd, nullptr, TRUE);
}

bool makeControl(Win32Window& window, Win32Control& control) {
  const ControlSpec& spec = control.spec;
  control.adapter = adapterFor(spec.kind);
  if (control.adapter == nullptr) {
    return false;
  }
  const ControlMaking making = window.making();
  if (!spec.accessibleName.empty()) {
    // Hidden, and just before the control: MSAA names a control without a
    // caption of its own by the static text before it in the z-order.
    control.nameLabel = CreateWindowExW(
        0, L"STATIC", widen(spec.accessibleName).c_str(), WS_CHILD | SS_NOPREFIX, 0, 0, 0, 0,
        window.hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(win32::nameLabelId)),
        GetModuleHandleW(nullptr), nullptr);
  }
  if (!control.adapter->make(making, control)) {
    if (control.nameLabel != nullptr) {
      DestroyWindow(control.nameLabel);
    }
    return false;
  }
  control.adapter->place(making, control);
  fitFont(window, control);
  if (!spec.tooltip.empty()) {
    const std::wstring text = toScreenText(spec.tooltip);
    addTooltip(window, control.hwnd, text);
    addTooltip(window, control.arrows, text);
  }
  return true;
}

void setIcons(Win32Window& window, Picture picture) {
  window.iconPicture = std::move(picture);
  if (window.iconPicture.empty()) {
    return;
  }
  const struct {
    WPARAM which;
    int metric;
    HICON* kept;
  } kinds[] = {{ICON_BIG, SM_CXICON, &window.bigIcon},
               {ICON_SMALL, SM_CXSMICON, &window.smallIcon}};
  for (const auto& kind : kinds) {
    HICON icon = makeIcon(window.iconPicture, GetSystemMetricsForDpi(kind.metric, window.dpi));
    if (icon == nullptr) {
      continue;
    }
    SendMessageW(window.hwnd, WM_SETICON, kind.which, reinterpret_cast<LPARAM>(icon));
    if (*kind.kept != nullptr) {
      DestroyIcon(*kind.kept);
    }
    *kind.kept = icon;
  }
}

}  // namespace tastomat

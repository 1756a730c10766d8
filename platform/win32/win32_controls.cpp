// SPDX-License-Identifier: MIT
// One small adapter per control kind: how it is made, placed, read and written as Win32 child
// windows.
#include "platform/win32/win32_controls.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/win32/control_ids.h"
#include "platform/win32/win32_text.h"

namespace tastomat {
namespace {

// Makes the child at zero size, so place() must run before it shows anywhere useful. For a child
// window the HMENU argument is its control id, which WM_COMMAND notifications carry back. Returns
// nullptr when creation fails, and then no font is set.
HWND makeChild(const ControlMaking& making, const wchar_t* windowClass, const std::wstring& text,
               DWORD style, DWORD exStyle, int childId) {
  HWND hwnd = CreateWindowExW(
      exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, making.parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(childId)), GetModuleHandleW(nullptr), nullptr);
  if (hwnd != nullptr) {
    // FALSE asks for no redraw, since the window has no size yet.
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(making.font), FALSE);
  }
  return hwnd;
}

int childIdOf(const ControlSpec& spec) {
  // The spin box's arrows take their id from win32::spinArrowsIdBase instead, so the two windows
  // of one spec have different ids.
  return win32::childIdBase + spec.id;
}

std::wstring windowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // One more character than the length, for the terminating null that GetWindowTextW writes.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  // Resizing to the count actually copied drops the null, and gives an empty string when
  // GetWindowTextW returns 0.
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

void setWindowTextIfChanged(HWND hwnd, const std::wstring& text) {
  // Comparing first means a rewrite with the same text causes no repaint, and no EN_CHANGE from an
  // edit field.
  if (windowText(hwnd) != text) {
    SetWindowTextW(hwnd, text.c_str());
  }
}

void moveTo(HWND hwnd, const RECT& r) {
  // MoveWindow takes a width and height, not edges; TRUE repaints at the new place.
  MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// One line sits vertically centred, as in a row of the panel; several lines
// start at the top and wrap, so the first line is never cut off.
DWORD staticTextStyle(Align align, const std::wstring& screen) {
  // SS_NOPREFIX shows '&' as itself instead of as a mnemonic underline.
  DWORD style = SS_NOPREFIX;
  switch (align) {
    case Align::Left:
      style |= SS_LEFT;
      break;
    case Align::Centre:
      style |= SS_CENTER;
      break;
    case Align::Right:
      style |= SS_RIGHT;
      break;
  }
  if (screen.find(L'\n') == std::wstring::npos) {
    style |= SS_CENTERIMAGE;
  }
  return style;
}

// A BS_GROUPBOX button. Its text is written through toScreenText and then literalCaption, and read
// back through fromLiteralCaption and then fromScreenText, the reverse order.
class GroupFrame final : public ControlAdapter {
 public:
  bool make(const ControlMaking& making, Win32Control& control) const override {
    control.hwnd = makeChild(making, L"BUTTON", literalCaption(toScreenText(control.spec.text)),
                             BS_GROUPBOX, 0, childIdOf(control.spec));
    return control.hwnd != nullptr;
  }
  std::string text(const Win32Control& control) const override {
    return fromScreenText(fromLiteralCaption(windowText(control.hwnd)));
  }
  void setText(Win32Control& control, const std::string& text) const override {
    setWindowTextIfChanged(control.hwnd, literalCaption(toScreenText(text)));
  }
  // The caption is set into the top edge, a few pixels in from either corner.
  int captionRoom(const ControlSpec& spec) const override { return spec.w - 16; }
};

// A STATIC label whose style depends on its current text, so the style is recomputed whenever the
// text changes.
class StaticText final : public ControlAdapter {
 public:
  bool make(const ControlMaking& making, Win32Control& control) const override {
    const std::wstring screen = toScreenText(control.spec.text);
    // A 1-pixel sunken edge, as a read-only field has.
    control.hwnd = makeChild(making, L"STATIC", screen, staticTextStyle(control.spec.align, screen),
                             control.spec.sunken ? WS_EX_STATICEDGE : 0, childIdOf(control.spec));
    return control.hwnd != nullptr;
  }
  void setText(Win32Control& control, const std::string& text) const override {
    const std::wstring screen = toScreenText(text);
    // With the same text, the style is left alone as well, since it depends only on the text.
    if (windowText(control.hwnd) == screen) {
      return;
    }
    // The text may gain or lose a line break, so the alignment bits, SS_CENTERIMAGE and
    // SS_NOPREFIX are cleared and set anew. Other bits such as WS_CHILD and WS_VISIBLE are kept.
    // The style is set before the text, so the repaint that follows SetWindowTextW uses the new
    // style.
    const DWORD kept = static_cast<DWORD>(GetWindowLongPtrW(control.hwnd, GWL_STYLE)) &
                       ~static_cast<DWORD>(SS_TYPEMASK | SS_CENTERIMAGE | SS_NOPREFIX);
    SetWindowLongPtrW(control.hwnd, GWL_STYLE,
                      static_cast<LONG_PTR>(kept | staticTextStyle(control.spec.align, screen)));
    SetWindowTextW(control.hwnd, screen.c_str());
  }
  int captionRoom(const ControlSpec& spec) const override {
    // Looks only at the text given at creation, not at text set later.
    if (spec.text.find('\r') != std::string::npos) {
      return -1;  // wraps
    }
    // The sunken edge takes 2 pixels on each side. For example, w = 120 with sunken gives 116.
    return spec.w - (spec.sunken ? 4 : 0);
  }
};

// Push buttons and check boxes share their caption's handling.
class Button : public ControlAdapter {
 public:
  // Reads the caption through the same pair of conversions that setText writes it with, in reverse
  // order.
  std::string text(const Win32Control& control) const override {
    return fromScreenText(fromLiteralCaption(windowText(control.hwnd)));
  }
  void setText(Win32Control& control, const std::string& text) const override {
    setWindowTextIfChanged(control.hwnd, literalCaption(toScreenText(text)));
  }
};

class PushButton final : public Button {
 public:
  bool make(const ControlMaking& making, Win32Control& control) const override {
    // BS_DEFPUSHBUTTON draws the heavier border of the window's default button.
    const DWORD kind = control.spec.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    control.hwnd = makeChild(making, L"BUTTON", literalCaption(toScreenText(control.spec.text)),
                             kind | WS_TABSTOP, 0, childIdOf(control.spec));
    return control.hwnd != nullptr;
  }
  // A disabled button takes no click; Enter on the window's default button
  // comes through the window, so it is looked at here as well.
  bool reports(Win32Control& control, UINT notification) const override {
    // A click that arrives while the button is disabled, such as Enter on a disabled default
    // button, is not reported.
    return notification == BN_CLICKED && IsWindowEnabled(control.hwnd);
  }
  // Inside the button's edge and the focus rectangle.
  int captionRoom(const ControlSpec& spec) const override { return spec.w - 10; }
};

class CheckBox final : public Button {
 public:
  bool make(const ControlMaking& making, Win32Control& control) const override {
    control.hwnd = makeChild(making, L"BUTTON", literalCaption(toScreenText(control.spec.text)),
                             BS_AUTOCHECKBOX | WS_TABSTOP, 0, childIdOf(control.spec));
    if (control.hwnd != nullptr) {
      // Only when the window exists. The initial check comes from spec.value, with any nonzero
      // value meaning checked.
      setState(control, control.spec.value);
    }
    return control.hwnd != nullptr;
  }
  int state(const Win32Control& control) const override {
    // Only BST_CHECKED reads as 1; unchecked and indeterminate both read as 0.
    return SendMessageW(control.hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  }
  void setState(Win32Control& control, int value) const override {
    SendMessageW(control.hwnd, BM_SETCHECK, value != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  bool reports(Win32Control& /*control*/, UINT notification) const override {
    // BS_AUTOCHECKBOX has already toggled itself by the time BN_CLICKED arrives, so state() read
    // now gives the new value.
    return notification == BN_CLICKED;
  }
  // Right of the box and its gap.
  int captionRoom(const ControlSpec& spec) const override { return spec.w - 18; }
};

class PasswordField final : public ControlAdapter {
 public:
  bool make(const ControlMaking& making, Win32Control& control) const override {
    // Widened directly rather than through toScreenText, so a password keeps its characters
    // exactly as given; ES_PASSWORD shows them masked.
    control.hwnd = makeChild(making, L"EDIT", widen(control.spec.text),
                             ES_PASSWORD | ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP, WS_EX_CLIENTEDGE,
                             childIdOf(control.spec));
    return control.hwnd != nullptr;
  }
  std::string text(const Win32Control& control) const override {
    // Narrowed directly, matching make() and setText(), with no screen-text conversion.
    return narrow(windowText(control.hwnd));
  }
  void setText(Win32Control& control, const std::string& text) const override {
    // Set in code: EN_CHANGE follows, and is not the user's.
    control.settingInCode = true;
    setWindowTextIfChanged(control.hwnd, widen(text));
    // Cleared again at once, so the user's next edit reports. When the text was unchanged, no
    // EN_CHANGE came and the flag simply goes back.
    control.settingInCode = false;
  }
  bool reports(Win32Control& control, UINT notification) const override {
    return notification == EN_CHANGE && !control.settingInCode;
  }
};

class Slider final : public ControlAdapter {
 public:
  bool make(const ControlMaking& making, Win32Control& control) const override {
    const ControlSpec& spec = control.spec;
    // TBS_NOTICKS draws a bare track. The trackbar has no caption, so its text reads as "".
    control.hwnd = makeChild(making, TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, 0,
                             childIdOf(spec));
    if (control.hwnd == nullptr) {
      return false;
    }
    // The range is set before the position, so the position is kept inside it. FALSE skips the
    // redraw, since setState redraws next.
    SendMessageW(control.hwnd, TBM_SETRANGEMIN, FALSE, spec.rangeMin);
    SendMessageW(control.hwnd, TBM_SETRANGEMAX, FALSE, spec.rangeMax);
    SendMessageW(control.hwnd, TBM_SETLINESIZE, 0, 1);
    // A page step is a fifth of the range, and at least 1. For example, 0..100 gives 20, and 0..3
    // gives 0, raised to 1.
    SendMessageW(control.hwnd, TBM_SETPAGESIZE, 0,
                 std::max(1, (spec.rangeMax - spec.rangeMin) / 5));
    setState(control, spec.value);
    return true;
  }
  int state(const Win32Control& control) const override {
    return static_cast<int>(SendMessageW(control.hwnd, TBM_GETPOS, 0, 0));
  }
  void setState(Win32Control& control, int value) const override {
    SendMessageW(control.hwnd, TBM_SETPOS, TRUE, value);  // the trackbar keeps it in range
    // Reads the position back, so reported holds what the trackbar kept. For example, a value of
    // 150 with a maximum of 100 records 100.
    control.reported = state(control);
  }
  // A drag reports each new position once; the end of a drag is no change.
  bool reports(Win32Control& control, UINT notification) const override {
    // WM_HSCROLL comes for every thumb movement and again when a drag ends. Comparing with
    // reported drops those that repeat the last value: a drag to 40 reports 40 once, and the end
    // of the drag at 40 reports nothing.
    const int now = state(control);
    if (notification != scrollNotification || now == control.reported) {
      return false;
    }
    control.reported = now;
    return true;
  }
};

// An edit field for the number with up-down arrows at its right edge, as wide
// as half the control's height, stepping within the range.
class SpinBox final : public ControlAdapter {
 public:
  bool make(const ControlMaking& making, Win32Control& control) const override {
    const ControlSpec& spec = control.spec;
    // The edit field is the control's hwnd, so text, focus and the EN_ notifications all come from
    // it.
    control.hwnd = makeChild(making, L"EDIT", std::to_wstring(spec.value),
                             ES_NUMBER | ES_RIGHT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
                             childIdOf(spec));
    if (control.hwnd == nullptr) {
      return false;
    }
    // Failing to make the arrows is not fatal: make() still returns true, and the field works
    // alone with reported as its fallback value.
    control.arrows = makeChild(making, UPDOWN_CLASSW, L"",
                               UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HOTTRACK, 0,
                               win32::spinArrowsIdBase + spec.id);
    if (control.arrows != nullptr) {
      // Links the arrows to the field. UDS_SETBUDDYINT makes each arrow click write the new number
      // into the field, which then sends EN_CHANGE.
      SendMessageW(control.arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(control.hwnd), 0);
      SendMessageW(control.arrows, UDM_SETRANGE32, static_cast<WPARAM>(spec.rangeMin),
                   spec.rangeMax);
    }
    // Clamps spec.value into the range and brings the field, the arrows and reported into line
    // with it.
    setState(control, spec.value);
    return true;
  }
  void place(const ControlMaking& making, Win32Control& control) const override {
    const ControlSpec& s = control.spec;
    // For example, h = 24 gives arrows 12 wide and a field w − 12 wide. Both rectangles are scaled
    // by their edges, so the field and the arrows still meet on screen.
    const int arrowsWidth = s.h / 2;
    moveTo(control.hwnd, scaledRect(s.x, s.y, s.w - arrowsWidth, s.h, making.dpi));
    if (control.arrows != nullptr) {
      moveTo(control.arrows,
             scaledRect(s.x + s.w - arrowsWidth, s.y, arrowsWidth, s.h, making.dpi));
    }
  }
  std::string text(const Win32Control& control) const override {
    return narrow(windowText(control.hwnd));
  }
  // The number in the field, kept within the range; what the arrows hold
  // while the field has none.
  int state(const Win32Control& control) const override {
    const std::string typed = text(control);
    int value = 0;
    // The whole text must parse. Empty text, a lone '-', trailing characters or a number out of
    // int's range all fall back to the arrows' position.
    const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), value);
    if (error != std::errc() || end != typed.data() + typed.size()) {
      value = control.arrows == nullptr
                  ? control.reported
                  : static_cast<int>(SendMessageW(control.arrows, UDM_GETPOS32, 0, 0));
    }
    // For example, typed "250" with a range of 0..100 reads as 100.
    return std::clamp(value, control.spec.rangeMin, control.spec.rangeMax);
  }
  void setState(Win32Control& control, int value) const override {
    const int kept = std::clamp(value, control.spec.rangeMin, control.spec.rangeMax);
    // The EN_CHANGE that setWindowTextIfChanged causes then finds state() equal to reported, and
    // reports nothing.
    control.reported = kept;  // before the field's EN_CHANGE
    if (control.arrows != nullptr) {
      SendMessageW(control.arrows, UDM_SETPOS32, 0, kept);
    }
    setWindowTextIfChanged(control.hwnd, std::to_wstring(kept));
  }
  bool reports(Win32Control& control, UINT notification) const override {
    if (notification == EN_KILLFOCUS) {
      // What was typed beyond the range shows as the value it stands for.
      setState(control, state(control));
      return false;
    }
    const int now = state(control);
    // EN_CHANGE also comes for digits that do not change the clamped value, such as 101 and then
    // 1010 with a maximum of 100; those report nothing.
    if (notification != EN_CHANGE || now == control.reported) {
      return false;
    }
    control.reported = now;
    return true;
  }
  void setEnabled(Win32Control& control, bool enabled) const override {
    // The arrows are a separate window, so they need their own EnableWindow call.
    EnableWindow(control.hwnd, enabled ? TRUE : FALSE);
    if (control.arrows != nullptr) {
      EnableWindow(control.arrows, enabled ? TRUE : FALSE);
    }
  }
};

// Shows its picture from its top-left corner and takes the picture's size;
// without one it keeps its own.
class Image final : public ControlAdapter {
 public:
  bool make(const ControlMaking& making, Win32Control& control) const override {
    // SS_BITMAP makes the static show a bitmap, and SS_NOTIFY makes it send STN_CLICKED.
    control.hwnd =
        makeChild(making, L"STATIC", L"", SS_BITMAP | SS_NOTIFY, 0, childIdOf(control.spec));
    return control.hwnd != nullptr;
  }
  void place(const ControlMaking& making, Win32Control& control) const override {
    const ControlSpec& s = control.spec;
    if (control.picture == nullptr) {
      moveTo(control.hwnd, scaledRect(s.x, s.y, s.w, s.h, making.dpi));
      return;
    }
    // Takes the picture's own pixel size as layout pixels, scaled to the DPI. For example, 32x32
    // at 144 dpi gives 48x48.
    const RECT r =
        scaledRect(s.x, s.y, control.picture->width(), control.picture->height(), making.dpi);
    // Rescaled from the loaded picture on every place(), so a change of DPI gives a fresh bitmap
    // rather than a rescale of a rescale.
    Picture shown = control.picture->scaled(r.right - r.left, r.bottom - r.top);
    const auto previous = reinterpret_cast<HBITMAP>(SendMessageW(
        control.hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown.bitmap())));
    // The control may have shown a copy of its own (common controls 6 copy
    // some bitmaps): that one is the control's to give back.
    if (previous != nullptr && previous != control.shown.bitmap()) {
      DeleteObject(previous);
    }
    // Assigning to shown deletes the bitmap handed to the control last time. That happens only
    // after STM_SETIMAGE has switched the control to the new one, so the bitmap being shown is
    // never deleted.
    control.shown = std::move(shown);
    moveTo(control.hwnd, r);
  }
  // An image has no text; reading gives "" and writing does nothing.
  std::string text(const Win32Control& /*control*/) const override { return {}; }
  void setText(Win32Control& /*control*/, const std::string& /*text*/) const override {}
  bool reports(Win32Control& /*control*/, UINT notification) const override {
    return notification == STN_CLICKED;
  }
};

}  // namespace

int scaled(int layoutPixels, UINT dpi) {
  // MulDiv rounds and uses a 64-bit intermediate. For example, 10 at 144 dpi gives 15, and 7 at
  // 120 dpi gives 9.
  return MulDiv(layoutPixels, static_cast<int>(dpi), 96);
}

RECT scaledRect(int x, int y, int w, int h, UINT dpi) {
  return RECT{scaled(x, dpi), scaled(y, dpi), scaled(x + w, dpi), scaled(y + h, dpi)};
}

// The default for kinds with one window. The spin box and the image override it.
void ControlAdapter::place(const ControlMaking& making, Win32Control& control) const {
  const ControlSpec& s = control.spec;
  moveTo(control.hwnd, scaledRect(s.x, s.y, s.w, s.h, making.dpi));
}

std::string ControlAdapter::text(const Win32Control& control) const {
  // The default goes through screen text only, with no caption conversion.
  return fromScreenText(windowText(control.hwnd));
}

void ControlAdapter::setText(Win32Control& control, const std::string& text) const {
  setWindowTextIfChanged(control.hwnd, toScreenText(text));
}

void ControlAdapter::setEnabled(Win32Control& control, bool enabled) const {
  EnableWindow(control.hwnd, enabled ? TRUE : FALSE);
}

const ControlAdapter* adapterFor(ControlKind kind) {
  // The adapters have no fields of their own; per-control state lives in Win32Control. One shared
  // instance per kind therefore serves every control.
  static const GroupFrame groupFrame;
  static const StaticText staticText;
  static const PushButton pushButton;
  static const PasswordField passwordField;
  static const Slider slider;
  static const CheckBox checkBox;
  static const SpinBox spinBox;
  static const Image image;
  // In the order of ControlKind.
  static_assert(static_cast<int>(ControlKind::GroupFrame) == 0 &&
                static_cast<int>(ControlKind::Image) == 7);
  // The entries must stay in ControlKind's order. The static_assert checks only the first and last
  // values.
  static const std::array<const ControlAdapter*, 8> table{
      &groupFrame, &staticText, &pushButton, &passwordField, &slider, &checkBox, &spinBox, &image,
  };
  const auto index = static_cast<std::size_t>(kind);
  // A value past the table gives nullptr; a negative value cast to size_t becomes huge and does
  // the same.
  return index < table.size() ? table[index] : nullptr;
}

}  // namespace tastomat

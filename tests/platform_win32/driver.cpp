// SPDX-License-Identifier: MIT
// tastomat-driver.exe: drives the program's windows from outside, as a test does, through
// window messages (FindWindowW, WM_GETTEXT, WM_SETTEXT, BM_CLICK, TBM_SETPOS, WM_CLOSE), and
// reads what a screen reader reads through MSAA.
//
//   tastomat-driver COMMAND ARGS...       one command; exit 0 when it did what it says
//   wait-window TITLE [MS]                a window of the program with the title shows
//   wait-gone TITLE [MS]                  no window of the program has the title
//   text TITLE ID                         prints the control's text (UTF-8)
//   wait-text TITLE ID TEXT [MS]          the control's text becomes TEXT
//   set-text TITLE ID TEXT                sets an edit field's text as typing would end
//   click TITLE ID                        clicks a button
//   set-pos TITLE ID VALUE                moves a slider
//   close TITLE                           asks the window to close (its close box)
//   wait-box TITLE [MS]                   a message box with the title shows
//   confirm-box TITLE [MS]                presses a showing message box's OK (waits for it)
//   end-session TITLE                     logout as Windows tells it: WM_QUERYENDSESSION,
//                                         then WM_ENDSESSION (the program may end in it)
//   dump TITLE                            every child: id, class, rectangle, enabled, text
//   version FILE                          the version record's strings
//   accnames TITLE                        every child in z-order, tab-separated: id, class,
//                                         visible|hidden (",tabstop"), the name MSAA gives,
//                                         the window text
//
// ID is a ControlId; the program's child windows carry it plus childIdBase.
#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/control_ids.h"
#include "platform/win32/win32_text.h"

namespace {

using tastomat::narrow;
using tastomat::widen;

constexpr DWORD defaultWaitMs = 20000;
constexpr DWORD pollMs = 50;

void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int fail(const std::string& why) {
  std::fprintf(stderr, "tastomat-driver: %s\n", why.c_str());
  return 1;
}

HWND findWindow(const std::wstring& title) {
  HWND hwnd = FindWindowW(tastomat::win32::windowClassName, title.c_str());
  return hwnd != nullptr && IsWindowVisible(hwnd) ? hwnd : nullptr;
}

// A message box: the system's dialog class, not the program's.
HWND findBox(const std::wstring& title) {
  HWND hwnd = FindWindowW(L"#32770", title.c_str());
  return hwnd != nullptr && IsWindowVisible(hwnd) ? hwnd : nullptr;
}

template <typename Condition>
bool waitFor(DWORD ms, Condition condition) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!condition()) {
    if (GetTickCount64() >= end) {
      return false;
    }
    Sleep(pollMs);
  }
  return true;
}

std::wstring textOf(HWND hwnd) {
  std::vector<wchar_t> buffer(static_cast<std::size_t>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)) +
                              1);
  SendMessageW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  return buffer.data();
}

HWND controlOf(HWND window, const std::string& id) {
  return GetDlgItem(window, tastomat::win32::childIdBase + std::atoi(id.c_str()));
}

BOOL CALLBACK dumpChild(HWND child, LPARAM parent) {
  wchar_t windowClass[64] = {};
  GetClassNameW(child, windowClass, 64);
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, reinterpret_cast<HWND>(parent), reinterpret_cast<POINT*>(&r), 2);
  char line[256];
  std::snprintf(line, sizeof line, "%d %s %ld %ld %ld %ld %s %s ", GetDlgCtrlID(child),
                narrow(windowClass).c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                IsWindowEnabled(child) ? "enabled" : "disabled",
                IsWindowVisible(child) ? "visible" : "hidden");
  print(line + tastomat::fromScreenText(textOf(child)));
  return TRUE;
}

// The name a screen reader reads for a child window, as MSAA gives it; false
// when the window has no accessible object.
bool accessibleName(HWND child, std::wstring& name) {
  IAccessible* accessible = nullptr;
  // __uuidof, not IID_IAccessible: MinGW's liboleacc.a gives that name to an
  // import thunk, not to the GUID.
  if (FAILED(AccessibleObjectFromWindow(child, OBJID_CLIENT, __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&accessible)))) {
    return false;
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  if (accessible->get_accName(self, &text) == S_OK && text != nullptr) {
    name.assign(text, SysStringLen(text));
  }
  SysFreeString(text);
  accessible->Release();
  return true;
}

// In z-order (GW_CHILD, then GW_HWNDNEXT): the order in which MSAA looks for
// the label just before a control.
int accessibleNames(HWND window) {
  if (FAILED(CoInitialize(nullptr))) {
    return fail("COM does not start");
  }
  std::vector<std::string> lines;
  HWND child = GetWindow(window, GW_CHILD);
  for (; child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t windowClass[64] = {};
    GetClassNameW(child, windowClass, 64);
    std::wstring name;
    if (!accessibleName(child, name)) {
      break;
    }
    lines.push_back(std::to_string(GetDlgCtrlID(child)) + "\t" + narrow(windowClass) + "\t" +
                    (IsWindowVisible(child) ? "visible" : "hidden") +
                    ((GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) != 0 ? ",tabstop" : "") +
                    "\t" + tastomat::fromScreenText(name) + "\t" +
                    tastomat::fromScreenText(textOf(child)));
  }
  CoUninitialize();
  if (child != nullptr) {
    return fail("no accessible object for child " + std::to_string(GetDlgCtrlID(child)));
  }
  for (const std::string& line : lines) {
    print(line);
  }
  return 0;
}

int version(const std::wstring& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<unsigned char> data(size);
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
    return fail("no version record in " + narrow(file));
  }
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof *translation) {
    return fail("no translation in the version record");
  }
  for (const wchar_t* name :
       {L"FileVersion", L"ProductVersion", L"FileDescription", L"ProductName"}) {
    wchar_t path[128];
    std::swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                  translation->codePage, name);
    wchar_t* value = nullptr;
    if (VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &length)) {
      print(narrow(name) + "=" + narrow(value));
    }
  }
  return 0;
}

int run(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  const auto waitMs = [&](std::size_t i) {
    return i < args.size() ? static_cast<DWORD>(std::atol(args[i].c_str())) : defaultWaitMs;
  };
  if (command == "version") {
    return version(widen(arg(1)));
  }
  const std::wstring title = widen(arg(1));
  if (command == "wait-window") {
    return waitFor(waitMs(2), [&] { return findWindow(title) != nullptr; })
               ? 0
               : fail("no window '" + arg(1) + "'");
  }
  if (command == "wait-gone") {
    return waitFor(waitMs(2), [&] { return findWindow(title) == nullptr; })
               ? 0
               : fail("window '" + arg(1) + "' still there");
  }
  if (command == "wait-box") {
    return waitFor(waitMs(2), [&] { return findBox(title) != nullptr; })
               ? 0
               : fail("no message box '" + arg(1) + "'");
  }
  if (command == "confirm-box") {
    if (!waitFor(waitMs(2), [&] { return findBox(title) != nullptr; })) {
      return fail("no message box '" + arg(1) + "'");
    }
    // As its OK button tells the box when clicked (a click needs the box in front).
    HWND box = findBox(title);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    return waitFor(defaultWaitMs, [&] { return findBox(title) == nullptr; })
               ? 0
               : fail("message box '" + arg(1) + "' still there");
  }
  HWND window = findWindow(title);
  if (window == nullptr) {
    return fail("no window '" + arg(1) + "'");
  }
  if (command == "close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == "end-session") {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                        &answer);
    if (answer == FALSE) {
      return fail("the program refused the end of the session");
    }
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000,
                        &answer);
    return 0;
  }
  if (command == "dump") {
    EnumChildWindows(window, dumpChild, reinterpret_cast<LPARAM>(window));
    return 0;
  }
  if (command == "accnames") {
    return accessibleNames(window);
  }
  HWND control = controlOf(window, arg(2));
  if (control == nullptr) {
    return fail("no control " + arg(2) + " in '" + arg(1) + "'");
  }
  if (command == "text") {
    print(tastomat::fromScreenText(textOf(control)));
    return 0;
  }
  if (command == "wait-text") {
    const std::wstring wanted = tastomat::toScreenText(arg(3));
    std::wstring last;
    if (waitFor(waitMs(4), [&] { return (last = textOf(control)) == wanted; })) {
      return 0;
    }
    return fail("control " + arg(2) + " shows '" + narrow(last) + "', not '" + arg(3) + "'");
  }
  if (command == "set-text") {
    const std::wstring text = widen(arg(3));
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return 0;
  }
  if (command == "click") {
    if (!IsWindowEnabled(control)) {
      return fail("control " + arg(2) + " is disabled");
    }
    SendMessageW(control, BM_CLICK, 0, 0);
    return 0;
  }
  if (command == "set-pos") {
    SendMessageW(control, TBM_SETPOS, TRUE, std::atol(arg(3).c_str()));
    return 0;
  }
  return fail("unknown command " + command);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(narrow(argv[i]));
  }
  if (args.empty()) {
    return fail("usage: tastomat-driver COMMAND ARGS... (see driver.cpp)");
  }
  return run(args);
}

// SPDX-License-Identifier: MIT
// The Win32 platform in a real window (under Wine in the tests): what the program sets reads
// back, user input reports its control, one event per wait, refused closes, the io watch served
// by every wait (a message box's too), the sound and the texts.
#include <winsock2.h>

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/win32/control_ids.h"
#include "platform/win32/system_text.h"
#include "platform/win32/win32_platform.h"

namespace tastomat {
namespace {

using Clock = std::chrono::steady_clock;

// duration_cast truncates, so 79.9 ms reads as 79; this is why the 80 ms wait below is checked
// against 79.
long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Position and size are layout pixels; px() turns them into the pixels the window really has.
ControlSpec control(int id, ControlKind kind, int x, int y, int w, int h,
                    const std::string& text = {}) {
  ControlSpec spec;
  spec.id = id;
  spec.kind = kind;
  spec.x = x;
  spec.y = y;
  spec.w = w;
  spec.h = h;
  spec.text = text;
  return spec;
}

// Takes the spec by value and returns the changed copy. For a check box the tests pass a range of
// 0, 0 and use value as the checked state.
ControlSpec ranged(ControlSpec spec, int low, int high, int value) {
  spec.rangeMin = low;
  spec.rangeMax = high;
  spec.value = value;
  return spec;
}

ControlSpec button(int id, int x, int y, const std::string& caption = "Knopf") {
  return control(id, ControlKind::PushButton, x, y, 70, 20, caption);
}

bool isControl(const Event& event, int id) {
  return event.kind == EventKind::Control && event.controlId == id;
}

// Reads at most 255 characters into the fixed buffer, which is enough for the texts used here.
std::wstring windowText(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return text;
}

// Each test gets a fresh Win32Platform with one open window; the ASSERT_NE ends the test if
// openWindow gives noWindow.
class Win32PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform.openWindow(400, 300, "Prüffenster", FrameKind::SystemMenuMinimise);
    ASSERT_NE(window, noWindow);
  }
  void add(const ControlSpec& spec) { platform.addControl(window, spec); }
  // The loop stops at the first wait that returns None, so events that come after a longer gap
  // than quietMs stay queued for the next wait.
  std::vector<Event> drain(int quietMs = 50) {
    std::vector<Event> events;
    for (Event e = platform.waitEvent(quietMs); e.kind != EventKind::None;
         e = platform.waitEvent(quietMs)) {
      events.push_back(e);
    }
    return events;
  }
  // An action as the program runs one: the io watch holds a moment ms from
  // now, and the program waits during the action until it has come.
  void waitAsAnActionDoes(int ms) {
    bool over = false;
    IoWatch moment;
    // For ms = 200 the moment lies 200'000'000 ns after now; ms is widened to 64 bits before the
    // multiply.
    moment.wakeAtNs = monotonicNowNs() + std::int64_t{ms} * 1'000'000;
    platform.watchIo(moment, [&over](short) { over = true; });
    // Only the watch's callback sets over, so the loop ends only if waitDuringAction serves the io
    // watch.
    while (!over) {
      platform.waitDuringAction();
    }
  }
  // The layout pixels at the window's DPI.
  int px(int layout) const {
    // MulDiv scales and rounds: at 96 DPI px(40) is 40, and at 144 DPI it is 60.
    return MulDiv(layout, static_cast<int>(GetDpiForWindow(platform.windowHandle(window))), 96);
  }

  Win32Platform platform;
  WindowId window = noWindow;
};

TEST_F(Win32PlatformTest, EveryKindReadsBackAsCreated) {
  ControlSpec slider = ranged(control(91, ControlKind::Slider, 40, 365, 310, 20), 250, 5000, 1250);
  slider.accessibleName = "Dauer des Sendetastendrucks in ms";
  ControlSpec spin = ranged(control(94, ControlKind::SpinBox, 250, 30, 57, 20), 1, 120, 60);
  spin.accessibleName = "Wartezeit zwischen den Abfragen in Sekunden";
  ControlSpec tipped = button(47, 130, 30, "EIN");
  tipped.tooltip = "EIN-Schalter für 'Device 01'";
  struct Case {
    ControlSpec spec;
    const wchar_t* windowClass;
    std::string text;
    int state;
  };
  // The last column is state(): the slider reads 1250 and the checked box reads 1. The spin box is
  // an Edit that shows its value 60 as the text "60".
  const Case cases[] = {
      {control(1, ControlKind::GroupFrame, 10, 10, 280, 110, "Analoge Eingänge"), L"Button",
       "Analoge Eingänge", 0},
      {control(8, ControlKind::StaticText, 20, 30, 100, 20, "Device 01"), L"Static", "Device 01",
       0},
      {tipped, L"Button", "EIN", 0},
      {control(2, ControlKind::PasswordField, 10, 140, 230, 20), L"Edit", "", 0},
      {slider, TRACKBAR_CLASSW, "", 1250},
      {ranged(control(93, ControlKind::CheckBox, 230, 170, 130, 20, "Auto-Abfrage Eingänge "), 0, 0,
              1),
       L"Button", "Auto-Abfrage Eingänge ", 1},
      {spin, L"Edit", "60", 60},
      {control(90, ControlKind::Image, 225, 200, 50, 50), L"Static", "", 0},
  };
  for (const Case& c : cases) {
    add(c.spec);
  }
  HWND top = platform.windowHandle(window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.id);
    HWND hwnd = platform.controlHandle(c.spec.id);
    ASSERT_NE(hwnd, nullptr);
    // The Win32 child id is the ControlId plus childIdBase, which is also how the driver finds
    // controls.
    EXPECT_EQ(GetDlgCtrlID(hwnd), win32::childIdBase + c.spec.id);
    wchar_t windowClass[64] = {};
    GetClassNameW(hwnd, windowClass, 64);
    EXPECT_EQ(std::wstring(windowClass), std::wstring(c.windowClass));
    RECT r{};
    GetWindowRect(hwnd, &r);
    // Turns both corners of the rectangle from screen coordinates into top's client coordinates,
    // so left and top can be compared with the scaled layout position.
    MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, px(c.spec.x));
    EXPECT_EQ(r.top, px(c.spec.y));
    EXPECT_EQ(platform.text(c.spec.id), c.text);
    EXPECT_EQ(platform.state(c.spec.id), c.state);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    if (!c.spec.accessibleName.empty()) {
      // MSAA names a control without a caption by the static just before it.
      HWND label = GetWindow(hwnd, GW_HWNDPREV);
      EXPECT_EQ(windowText(label), widen(c.spec.accessibleName));
      EXPECT_FALSE(IsWindowVisible(label));
    }
  }
  // The tooltip, shown literally, also while the window is inactive.
  struct Found {
    HWND owner;
    HWND tooltip = nullptr;
  } found{top};
  // The tooltip is a top-level window owned by top, not a child, so it is looked for among the
  // thread's windows by its class and owner.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<Found*>(param);
        wchar_t windowClass[64] = {};
        GetClassNameW(hwnd, windowClass, 64);
        if (std::wstring(windowClass) == TOOLTIPS_CLASSW && GetWindow(hwnd, GW_OWNER) == f->owner) {
          f->tooltip = hwnd;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  ASSERT_NE(found.tooltip, nullptr);
  // TTS_ALWAYSTIP lets the tip show while the window is inactive, and TTS_NOPREFIX keeps '&' as
  // written.
  EXPECT_EQ(GetWindowLongPtrW(found.tooltip, GWL_STYLE) & (TTS_ALWAYSTIP | TTS_NOPREFIX),
            TTS_ALWAYSTIP | TTS_NOPREFIX);
  wchar_t tip[256] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = top;
  // The tool is looked up by the button's window handle as its id, with top as the owning window.
  tool.uId = reinterpret_cast<UINT_PTR>(platform.controlHandle(47));
  tool.lpszText = tip;
  SendMessageW(found.tooltip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(std::wstring(tip), widen(tipped.tooltip));
  // Only button 47 asked for a tooltip, so the tooltip window holds exactly one tool.
  EXPECT_EQ(SendMessageW(found.tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);

  EXPECT_EQ(GetWindowLongPtrW(platform.controlHandle(2), GWL_STYLE) & ES_PASSWORD, ES_PASSWORD);
  EXPECT_EQ(GetWindowLongPtrW(platform.controlHandle(94), GWL_STYLE) & ES_RIGHT, ES_RIGHT);
  EXPECT_EQ(drain(20).size(), 0u) << "creating controls reports nothing";
}

TEST_F(Win32PlatformTest, TextsStandAsWrittenAndLineBreaksAreCarriageReturns) {
  struct Case {
    ControlKind kind;
    std::string text;
    std::wstring shown;
  };
  // A lone "\r" in program text is shown as "\r\n". A static shows "&" as written, while a
  // button's "&" is doubled so that it does not become a mnemonic. In each case text() gives back
  // the program's form.
  const Case cases[] = {
      {ControlKind::StaticText, "Verbindung\r\rIP/DNS: 127.0.0.1",
       L"Verbindung\r\n\r\nIP/DNS: 127.0.0.1"},
      {ControlKind::StaticText, "A & B <b>fett</b>", L"A & B <b>fett</b>"},
      {ControlKind::PushButton, "Strom & Spannung", L"Strom && Spannung"},
      {ControlKind::GroupFrame, "Digitale Eingänge", L"Digitale Eingänge"},
  };
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Ids 101 to 104, each new control placed on the same spot. The pre-increment makes id match
    // the control just added.
    add(control(++id, c.kind, 10, 10, 230, 70, c.text));
    EXPECT_EQ(windowText(platform.controlHandle(id)), c.shown);
    EXPECT_EQ(platform.text(id), c.text);
    platform.setText(id, c.text + "\rmehr");
    EXPECT_EQ(platform.text(id), c.text + "\rmehr");
  }
}

TEST_F(Win32PlatformTest, ValuesSetInCodeAreClampedAndReportNothing) {
  add(ranged(control(94, ControlKind::SpinBox, 10, 10, 57, 20), 1, 120, 60));
  add(ranged(control(91, ControlKind::Slider, 10, 40, 300, 20), 250, 5000, 1250));
  add(ranged(control(93, ControlKind::CheckBox, 10, 70, 130, 20, "Auto"), 0, 0, 0));
  add(control(1, ControlKind::PasswordField, 10, 100, 200, 20));
  struct Case {
    int id;
    int set;
    int expected;
  };
  // Out-of-range values are clamped: the spin box 500 becomes 120 and -3 becomes 1, the slider
  // 9999 becomes 5000 and 0 becomes 250. Any nonzero value checks the box, so 7 reads 1.
  for (const Case& c :
       {Case{94, 500, 120}, Case{94, -3, 1}, Case{94, 45, 45}, Case{91, 251, 251},
        Case{91, 9999, 5000}, Case{91, 0, 250}, Case{93, 1, 1}, Case{93, 0, 0}, Case{93, 7, 1}}) {
    platform.setState(c.id, c.set);
    EXPECT_EQ(platform.state(c.id), c.expected) << c.id << " set to " << c.set;
  }
  platform.setText(1, "pfau");
  EXPECT_EQ(platform.text(1), "pfau");
  // Neither setState nor setText queued an event.
  EXPECT_EQ(drain(20).size(), 0u);
}

TEST_F(Win32PlatformTest, UserInputReportsItsControl) {
  add(button(47, 10, 10));
  add(ranged(control(91, ControlKind::Slider, 10, 40, 300, 20), 250, 5000, 1250));
  add(ranged(control(93, ControlKind::CheckBox, 10, 70, 130, 20, "Auto"), 0, 0, 0));
  add(ranged(control(94, ControlKind::SpinBox, 10, 100, 57, 20), 1, 120, 119));
  drain(20);
  struct Case {
    int id;
    UINT message;
    WPARAM wParam;
    int stateAfter;
  };
  // Clicks as BM_CLICK makes them, keys as the keyboard sends them.
  for (const Case& c : {Case{47, BM_CLICK, 0, 0}, Case{93, BM_CLICK, 0, 1},
                        Case{91, WM_KEYDOWN, VK_RIGHT, 1251}, Case{94, WM_KEYDOWN, VK_UP, 120}}) {
    SCOPED_TRACE(c.id);
    HWND hwnd = platform.controlHandle(c.id);
    // Focus is set first so each key goes to the control it is sent to.
    SetFocus(hwnd);
    SendMessageW(hwnd, c.message, c.wParam, 0);
    const std::vector<Event> events = drain(20);
    // Each input has to give exactly one event, not also a second one for a change of value.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(isControl(events[0], c.id));
    EXPECT_EQ(platform.state(c.id), c.stateAfter);
  }
  // The spin box stops at the end of its range, also for a typed value.
  SendMessageW(platform.controlHandle(94), WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(platform.state(94), 120);
  // A typed value above the maximum still reads as 120.
  SetWindowTextW(platform.controlHandle(94), L"999");
  EXPECT_EQ(platform.state(94), 120);
}

TEST_F(Win32PlatformTest, EnterInThePasswordFieldPressesTheDefaultButton) {
  platform.closeWindow(window);
  // The fixture's window is replaced with a dialog-like one, and window now names it.
  window = platform.openWindow(250, 70, "AVR-NET-IO: Passwortabfrage", FrameKind::SystemMenu);
  add(control(1, ControlKind::PasswordField, 10, 10, 230, 20));
  ControlSpec login = button(2, 50, 40, "Anmelden");
  login.defaultButton = true;
  add(login);
  add(button(3, 140, 40, "Abbrechen"));
  platform.setFocus(1);
  drain(20);
  HWND field = platform.controlHandle(1);
  // The keys are posted, not sent, so they go through the message loop of drain's waits, as typed
  // keys do.
  PostMessageW(field, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(field, WM_KEYUP, VK_RETURN, 0);
  const std::vector<Event> events = drain(50);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(isControl(events[0], 2));
  // Escape is no click on control 2 (the dialog manager's IDCANCEL is 2).
  PostMessageW(field, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(field, WM_KEYUP, VK_ESCAPE, 0);
  EXPECT_EQ(drain(50).size(), 0u);
}

TEST_F(Win32PlatformTest, EachWaitReturnsOneEventInOrderOrNoneInTime) {
  add(button(10, 10, 10));
  add(button(11, 100, 10));
  drain(20);
  for (const int id : {10, 11, 10}) {
    // All three clicks are queued before any wait, so the waits below must hand them out one at a
    // time and in posting order.
    PostMessageW(platform.controlHandle(id), BM_CLICK, 0, 0);
  }
  for (const int id : {10, 11, 10}) {
    EXPECT_TRUE(isControl(platform.waitEvent(1000), id)) << id;
  }
  const auto start = Clock::now();
  // With nothing queued the wait lasts its full 80 ms and no longer than the generous 3000 ms
  // limit.
  EXPECT_EQ(platform.waitEvent(80).kind, EventKind::None);
  EXPECT_GE(msSince(start), 79);
  EXPECT_LT(msSince(start), 3000);
}

TEST_F(Win32PlatformTest, TimerTicksCoalesceAndARemovedTimerLeavesNone) {
  // Two 20 ms timers run through a 200 ms action. Their many ticks must coalesce into at most one
  // waiting tick per timer.
  platform.armTimer(window, 5, 20);
  platform.armTimer(window, 6, 20);
  waitAsAnActionDoes(200);
  platform.armTimer(window, 5, 60000);  // re-arming keeps the tick that waits
  // Removing timer 6 also drops its tick that is already waiting, so only timer 5's tick is left.
  platform.removeTimer(window, 6);
  std::vector<int> ticks;
  for (const Event& e : drain(100)) {
    ASSERT_EQ(e.kind, EventKind::TimerTick);
    ticks.push_back(e.timerId);
  }
  EXPECT_EQ(ticks, std::vector<int>{5});
}

TEST_F(Win32PlatformTest, CloseIsRefusedAndReportedExceptWithoutACloseBox) {
  HWND hwnd = platform.windowHandle(window);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  // With a close box, WM_CLOSE turns into a CloseRequest event and the window stays open.
  EXPECT_EQ(platform.waitEvent(1000).kind, EventKind::CloseRequest);
  EXPECT_TRUE(IsWindow(hwnd));
  // Once the CloseRequest has been returned, closeRequested reads false.
  EXPECT_FALSE(platform.closeRequested());
  // A TitleOnly window has no close box: its WM_CLOSE gives no event and the window stays.
  const WindowId message = platform.openWindow(250, 90, "Meldung", FrameKind::TitleOnly);
  PostMessageW(platform.windowHandle(message), WM_CLOSE, 0, 0);
  EXPECT_EQ(platform.waitEvent(100).kind, EventKind::None);
  EXPECT_TRUE(IsWindow(platform.windowHandle(message)));
}

// Clicks made while an action runs come afterwards, in order; a click on a
// button disabled for the action is dropped, not replayed once it is enabled.
TEST_F(Win32PlatformTest, InputDuringAnActionComesAfterwardsInOrder) {
  for (const int id : {10, 11, 12}) {
    // Buttons 10, 11 and 12 sit at x 10, 90 and 170.
    add(button(id, 10 + 80 * (id - 10), 10));
  }
  drain(20);
  platform.setEnabled(11, false);
  EXPECT_FALSE(IsWindowEnabled(platform.controlHandle(11)));
  for (const int id : {10, 11, 12}) {
    HWND hwnd = platform.controlHandle(id);
    // Real mouse presses, not BM_CLICK, so the disabled button 11 ignores them the way it would
    // ignore a user's press.
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  }
  waitAsAnActionDoes(100);
  // Button 11 is enabled again before the drain, so a queued click on it would show up here if it
  // had been kept.
  platform.setEnabled(11, true);
  std::vector<int> ids;
  for (const Event& e : drain(100)) {
    ASSERT_EQ(e.kind, EventKind::Control);
    ids.push_back(e.controlId);
  }
  EXPECT_EQ(ids, (std::vector<int>{10, 12}));
}

// A connected pair of loopback sockets.
struct SocketPair {
  SOCKET a = INVALID_SOCKET;
  SOCKET b = INVALID_SOCKET;
  SocketPair() {
    // sin_port stays 0, so bind picks a free loopback port, and getsockname reads it back for the
    // connect.
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* where = reinterpret_cast<sockaddr*>(&address);
    a = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Any step that fails leaves b invalid, which the test looks at.
    if (bind(listener, where, length) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, where, &length) == 0 && connect(a, where, length) == 0) {
      b = accept(listener, nullptr, nullptr);
    }
    closesocket(listener);
  }
  ~SocketPair() {
    closesocket(a);
    closesocket(b);
  }
};

// The board link's socket and moment are served by every wait: the one for
// an event, the one during an action, and a message box's own; a close
// request while the box shows ends the box and waits in the queue.
TEST_F(Win32PlatformTest, IoWatchIsServedByEveryWaitAlsoAMessageBoxs) {
  const SocketPair pair;
  ASSERT_NE(pair.b, INVALID_SOCKET);
  std::vector<short> fired;
  const auto record = [&fired](short revents) { fired.push_back(revents); };

  IoWatch readable;
  readable.fd = static_cast<int>(pair.a);
  platform.watchIo(readable, record);
  // With no data yet, the wait times out with None and the callback does not run.
  EXPECT_EQ(platform.waitEvent(50).kind, EventKind::None);
  EXPECT_TRUE(fired.empty());
  ASSERT_EQ(send(pair.b, "x", 1, 0), 1);
  // The io watch is not an event: the wait returns None while the callback records POLLIN.
  EXPECT_EQ(platform.waitEvent(1000).kind, EventKind::None);
  EXPECT_EQ(fired, std::vector<short>{POLLIN});

  // Data that came before the watch is seen too, also by a wait during an action.
  platform.watchIo(readable, record);
  platform.waitDuringAction();
  EXPECT_EQ(fired, (std::vector<short>{POLLIN, POLLIN}));

  IoWatch moment;
  // A moment watch 100 ms ahead. It fires with revents 0, unlike the socket's POLLIN.
  moment.wakeAtNs = monotonicNowNs() + 100'000'000;
  HWND top = platform.windowHandle(window);
  platform.watchIo(moment, [&fired, top](short revents) {
    fired.push_back(revents);
    PostMessageW(top, WM_CLOSE, 0, 0);  // the user closes the window behind the box
  });
  const auto start = Clock::now();
  platform.messageBox("AVR-NET-IO: Problem", "Die Verbindung ist unterbrochen.");
  // Nobody presses OK, so the box has to end because of the close request posted from the moment's
  // callback.
  EXPECT_LT(msSince(start), 5000) << "the box waited for its OK";
  EXPECT_EQ(fired, (std::vector<short>{POLLIN, POLLIN, 0}));
  // closeRequested reads true while the CloseRequest still waits in the queue; the next wait hands
  // it out.
  EXPECT_TRUE(platform.closeRequested());
  EXPECT_EQ(platform.waitEvent(100).kind, EventKind::CloseRequest);

  // A watch replaced before it came never fires.
  platform.watchIo(readable, record);
  // An empty watch with no callback replaces the readable one, so the byte "y" that follows must
  // not reach record.
  platform.watchIo(IoWatch{}, {});
  ASSERT_EQ(send(pair.b, "y", 1, 0), 1);
  EXPECT_EQ(platform.waitEvent(100).kind, EventKind::None);
  EXPECT_EQ(fired.size(), 3u);
}

TEST_F(Win32PlatformTest, MediaFromTheResources) {
  const auto start = Clock::now();
  platform.startSound();  // with or without a sound device: nothing hangs
  // Only click.wav loads as a sound. A name that does not exist fails, and so does a bitmap.
  EXPECT_TRUE(platform.loadSound(0, "click.wav"));
  EXPECT_FALSE(platform.loadSound(1, "fehlt.wav"));
  EXPECT_FALSE(platform.loadSound(2, "logo.bmp"));
  for (int i = 0; i < 5; ++i) {
    platform.playSound(0);  // restarts while the last one still sounds
  }
  // Slot 9 was never loaded; the time limit below requires only that all these calls return.
  platform.playSound(9);
  EXPECT_LT(msSince(start), 10000);

  EXPECT_TRUE(platform.loadImage(0, "logo.bmp"));
  EXPECT_FALSE(platform.loadImage(1, "click.wav"));
  ControlSpec logo = control(90, ControlKind::Image, 225, 200, 50, 50);
  logo.imageNumber = 0;
  add(logo);
  logo.id = 91;
  logo.imageNumber = 1;  // nothing loaded there
  add(logo);
  RECT r{};
  GetClientRect(platform.controlHandle(90), &r);
  // Control 90 takes the 140x59 size of the loaded bitmap instead of its 50x50 spec. Control 91,
  // whose slot is empty, keeps the width of its spec.
  EXPECT_EQ(r.right, px(140));
  EXPECT_EQ(r.bottom, px(59));
  GetClientRect(platform.controlHandle(91), &r);
  EXPECT_EQ(r.right, px(50));

  platform.setWindowIcon(window, "click.wav");
  // A file that is no image leaves the window without a big icon; icon.bmp then sets one.
  EXPECT_EQ(SendMessageW(platform.windowHandle(window), WM_GETICON, ICON_BIG, 0), 0);
  platform.setWindowIcon(window, "icon.bmp");
  EXPECT_NE(SendMessageW(platform.windowHandle(window), WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(Win32PlatformTest, WindowFramesSizeAndPlace) {
  struct Case {
    FrameKind frame;
    LONG_PTR systemMenu;
    LONG_PTR minimiseBox;
  };
  for (const Case& c :
       {Case{FrameKind::TitleOnly, 0, 0}, Case{FrameKind::SystemMenu, WS_SYSMENU, 0},
        Case{FrameKind::SystemMenuMinimise, WS_SYSMENU, WS_MINIMIZEBOX}}) {
    SCOPED_TRACE(static_cast<int>(c.frame));
    const WindowId id = platform.openWindow(590, 510, "DEMO-Tastomat V1.4", c.frame);
    HWND hwnd = platform.windowHandle(id);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    EXPECT_EQ(style & WS_SYSMENU, c.systemMenu);
    EXPECT_EQ(style & WS_MINIMIZEBOX, c.minimiseBox);
    // None of the frame kinds can be maximised or resized by dragging.
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_EQ(windowText(hwnd), L"DEMO-Tastomat V1.4");
    RECT client{};
    GetClientRect(hwnd, &client);
    const int dpi = static_cast<int>(GetDpiForWindow(hwnd));
    // The requested size is the client area scaled to the DPI, so the frame makes the outer window
    // larger.
    EXPECT_EQ(client.right, MulDiv(590, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(510, dpi, 96));
    platform.closeWindow(id);
    EXPECT_FALSE(IsWindow(hwnd));
  }
  // A zero width gives noWindow instead of a window.
  EXPECT_EQ(platform.openWindow(0, 10, "leer", FrameKind::SystemMenu), noWindow);
}

TEST_F(Win32PlatformTest, ShutdownClosesEverythingAndUnknownIdsDoNothing) {
  add(button(10, 10, 10));
  // Id 999 does not exist: the setters change nothing, and the getters give "" and 0.
  platform.setText(999, "x");
  platform.setTextColour(999, red);
  platform.setEnabled(999, false);
  platform.setState(999, 5);
  EXPECT_EQ(platform.text(999), "");
  EXPECT_EQ(platform.state(999), 0);
  // A timer tick and a click are queued just before shutdown, and neither may be reported after
  // it.
  platform.armTimer(window, 1, 10);
  PostMessageW(platform.controlHandle(10), BM_CLICK, 0, 0);
  HWND hwnd = platform.windowHandle(window);
  platform.shutdown();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(platform.controlHandle(10), nullptr);
  EXPECT_EQ(platform.waitEvent(50).kind, EventKind::None);
  // A second shutdown on an already shut platform has to return without effect.
  platform.shutdown();
}

}  // namespace
}  // namespace tastomat

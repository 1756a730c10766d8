// SPDX-License-Identifier: MIT
// The platform layer over the plain Win32 API: windows, controls and waits by id, each handed
// to the part that does the job.
#include "platform/win32/win32_platform.h"

#include <commctrl.h>
#include <mmsystem.h>
#include <objbase.h>
#include <shellapi.h>
#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/event_queue.h"
#include "platform/win32/call_pipe_service.h"
#include "platform/win32/control_ids.h"
#include "platform/win32/win32_controls.h"
#include "platform/win32/win32_media.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_waits.h"
#include "platform/win32/win32_windows.h"

namespace tastomat {
namespace {

// A period below this would keep the loop busy; Windows' own floor for
// window timers (USER_TIMER_MINIMUM) is the same.
constexpr int minimumTimerPeriodMs = 10;
// A wait during an action looks again at least this often, even with nothing
// to wait for.
constexpr DWORD longestActionWaitMs = 1000;
// While a loop of Windows' own runs (a message box, a menu, moving the
// window), the watch and the handles are looked at at least this often
// (Windows' floor for timers).
constexpr UINT modalServiceMs = 10;
// The window the calls of other programs come from: none that can be closed,
// so closing a window never drops a call.
constexpr WindowId callWindow = -1;

// The trace of every board command is off unless switched on as on Linux:
// QT_LOGGING_RULES="tastomat.board.debug=true".
bool traceSwitchedOn() {
  const char* rules = std::getenv("QT_LOGGING_RULES");
  return rules != nullptr && std::strstr(rules, "tastomat.board.debug=true") != nullptr;
}

void writeLogLine(const std::string& line) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::fprintf(stderr, "tastomat.board: %04u-%02u-%02u %02u:%02u:%02u.%03u %s\n", now.wYear,
               now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
               line.c_str());
  std::fflush(stderr);
}

BOOL CALLBACK dismissIfMessageBox(HWND hwnd, LPARAM /*unused*/) {
  wchar_t windowClass[16] = {};
  GetClassNameW(hwnd, windowClass, 16);
  // "#32770" is the system class of dialog boxes; the only dialog this
  // program shows is its message box.
  if (std::wcscmp(windowClass, L"#32770") == 0 && IsWindowVisible(hwnd)) {
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  return TRUE;
}

}  // namespace

struct Win32Platform::Impl {
  std::unique_ptr<win32::CallPipeService> calls;      // once calls are offered
  bool callsOffered = false;                          // and the offer was taken
  std::vector<std::unique_ptr<Win32Window>> windows;  // in the order they were opened
  WindowId lastWindowId = noWindow;
  EventQueue queue;
  Win32Waits waits;
  ImageStore images;
  SoundPlayer sounds;
  HWND sessionWindow = nullptr;  // hidden: hears of a logout or shutdown at any time
  bool terminationRequested = false;
  bool boxShowing = false;
  bool boxToGo = false;  // the box that shows is to end without its OK
  bool traceOn = traceSwitchedOn();
  bool socketsStarted = false;
  bool comStarted = false;

  Win32Window* find(WindowId id) const {
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [id](const auto& window) { return window->id == id; });
    return found == windows.end() ? nullptr : found->get();
  }

  Win32Window* byHandle(HWND hwnd) const {
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [hwnd](const auto& window) { return window->hwnd == hwnd; });
    return found == windows.end() ? nullptr : found->get();
  }

  Win32Control* control(int controlId) const {
    if (windows.empty()) {
      return nullptr;
    }
    auto& controls = windows.back()->controls;
    const auto found = controls.find(controlId);
    return found == controls.end() ? nullptr : &found->second;
  }

  // Hands every waiting window message to its window; keys go through the
  // dialog manager first (Tab, Enter for the default button, Space).
  void pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      HWND root = message.hwnd == nullptr ? nullptr : GetAncestor(message.hwnd, GA_ROOT);
      if (root != nullptr && byHandle(root) != nullptr && IsDialogMessageW(root, &message)) {
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // A close request (or the end of the session) ends a box that shows: the
  // program is about to end, and nobody is to be asked anything first.
  void pushClose(WindowId window) {
    queue.push(window, Event{EventKind::CloseRequest, 0, 0});
    if (boxShowing) {
      boxToGo = true;
      dismissBox();
    }
  }

  void dismissBox() const { EnumThreadWindows(GetCurrentThreadId(), dismissIfMessageBox, 0); }

  // Windows asks whether the session may end (logout, shutdown): it may, and
  // the program is to end as after a termination signal on Linux.
  void sessionEnding() {
    if (!terminationRequested) {
      terminationRequested = true;
      pushClose(windows.empty() ? noWindow : windows.back()->id);
    }
  }

  // Windows runs loops of its own: a message box's, a menu's, the one that
  // moves the window by its title bar. While one runs, a thread timer serves
  // the io watch and the handles from it, so that a press's pauses end on
  // time also then (to the timer's steps); where the loop says that it is
  // idle (WM_ENTERIDLE), they are served there at once.
  int modalLoops = 0;
  UINT_PTR modalService = 0;
  void enterModalLoop();
  void leaveModalLoop();

  // A box's or a menu's loop is idle: the io watch and the handles are served
  // here until a window message comes for that loop to take.
  void serveUntilInput() {
    while (!boxToGo && !waits.waitOnce(longestActionWaitMs)) {
    }
    if (boxToGo) {
      dismissBox();
    }
  }

  LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

namespace {

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* impl = reinterpret_cast<Win32Platform::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return impl == nullptr ? DefWindowProcW(hwnd, message, wParam, lParam)
                         : impl->handle(hwnd, message, wParam, lParam);
}

}  // namespace

LRESULT Win32Platform::Impl::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32Window* window = byHandle(hwnd);
  switch (message) {
    case WM_COMMAND:
    case WM_HSCROLL:
      if (window != nullptr && lParam != 0) {
        Win32Control* control = window->controlOf(reinterpret_cast<HWND>(lParam));
        const UINT notification = message == WM_HSCROLL ? scrollNotification : HIWORD(wParam);
        if (control != nullptr && control->adapter->reports(*control, notification)) {
          queue.push(window->id, Event{EventKind::Control, control->spec.id, 0});
        }
      }
      return 0;
    case DM_GETDEFID:
      // Enter in the window presses its default button (the dialog manager asks).
      if (window != nullptr && window->defaultButton != 0) {
        return MAKELRESULT(win32::childIdBase + window->defaultButton, DC_HASDEFID);
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      if (window != nullptr) {
        const Win32Control* control = window->controlOf(reinterpret_cast<HWND>(lParam));
        if (control != nullptr && control->colour) {
          const auto dc = reinterpret_cast<HDC>(wParam);
          SetTextColor(dc, *control->colour);
          SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
          return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
      }
      break;
    case WM_TIMER:
      // A tick may still wait in the message queue after its timer went.
      if (window != nullptr && window->timers.contains(static_cast<int>(wParam))) {
        queue.push(window->id, Event{EventKind::TimerTick, 0, static_cast<int>(wParam)});
      }
      return 0;
    case WM_CLOSE:
      // Never closed by Windows: the program decides. A window without a
      // close box (the connection window) cannot be closed by the user.
      if (window != nullptr && window->frame != FrameKind::TitleOnly) {
        pushClose(window->id);
      }
      return 0;
    case WM_QUERYENDSESSION:
      sessionEnding();
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) {
        // Windows may end the process as soon as this returns. exit() runs
        // the program's exit handlers first, among them the one bounded try
        // to let go of a key that may be down (app/last_release): the board
        // has no watchdog.
        sessionEnding();
        std::exit(0);
      }
      return 0;
    case WM_ENTERIDLE:
      if ((wParam == MSGF_DIALOGBOX && boxShowing) || wParam == MSGF_MENU) {
        serveUntilInput();
      }
      return 0;
    case WM_ENTERSIZEMOVE:
    case WM_ENTERMENULOOP:
      enterModalLoop();
      break;
    case WM_EXITSIZEMOVE:
    case WM_EXITMENULOOP:
      leaveModalLoop();
      break;
    case WM_DPICHANGED:
      if (window != nullptr) {
        applyDpi(*window, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

namespace {

// The platform of the process, for the timer procedure.
Win32Platform::Impl* theImpl = nullptr;

// Serves the io watch and the handles without waiting and without taking any
// of the messages that the running loop handles.
void CALLBACK serveFromModalLoop(HWND /*hwnd*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
  if (theImpl != nullptr) {
    theImpl->waits.waitOnce(0);
    if (theImpl->boxToGo) {
      theImpl->dismissBox();
    }
  }
}

}  // namespace

void Win32Platform::Impl::enterModalLoop() {
  if (modalLoops++ == 0) {
    modalService = SetTimer(nullptr, 0, modalServiceMs, serveFromModalLoop);
  }
}

void Win32Platform::Impl::leaveModalLoop() {
  if (modalLoops > 0 && --modalLoops == 0 && modalService != 0) {
    KillTimer(nullptr, modalService);
    modalService = 0;
  }
}

Win32Platform::Win32Platform() : impl_(std::make_unique<Impl>()) {
  theImpl = impl_.get();
  // The pauses of a key press are timed to the millisecond: the system timer
  // ticks every millisecond while the program runs (timeBeginPeriod), also
  // when its window is minimised or hidden (Windows 11 coarsens the timer of
  // such processes unless they opt out with the power-throttling flag).
  timeBeginPeriod(1);
  PROCESS_POWER_THROTTLING_STATE throttling{};
  throttling.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  throttling.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
  throttling.StateMask = 0;
  SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &throttling,
                        sizeof throttling);

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);
  WSADATA sockets{};
  impl_->socketsStarted = WSAStartup(MAKEWORD(2, 2), &sockets) == 0;
  // ShellExecute may hand the address to a handler that needs COM.
  impl_->comStarted =
      SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));

  registerWindowClass(windowProc);
  impl_->sessionWindow = CreateWindowExW(0, win32::windowClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0,
                                         nullptr, nullptr, GetModuleHandleW(nullptr), impl_.get());
}

Win32Platform::~Win32Platform() {
  shutdown();
  if (impl_->sessionWindow != nullptr) {
    DestroyWindow(impl_->sessionWindow);
  }
  if (impl_->comStarted) {
    CoUninitialize();
  }
  if (impl_->socketsStarted) {
    WSACleanup();
  }
  timeEndPeriod(1);
  theImpl = nullptr;
}

void Win32Platform::setEnabled(int controlId, bool enabled) {
  Win32Control* control = impl_->control(controlId);
  // The loop sets the interval field's state every pass: an unchanged state
  // costs nothing.
  if (control == nullptr || (IsWindowEnabled(control->hwnd) != FALSE) == enabled) {
    return;
  }
  if (enabled && impl_->modalLoops == 0) {
    // A click made on the control while it was disabled may still wait in
    // the queue: it is handed over while the control is still disabled, so
    // that it is dropped and not taken as a click after the fact. (While a
    // loop of Windows' own runs, that loop takes the messages.)
    impl_->pump();
  }
  control->adapter->setEnabled(*control, enabled);
}

void Win32Platform::setText(int controlId, const std::string& text) {
  if (Win32Control* control = impl_->control(controlId)) {
    control->adapter->setText(*control, text);
  }
}

void Win32Platform::setTextColour(int controlId, Rgb colour) {
  Win32Control* control = impl_->control(controlId);
  const COLORREF wanted = RGB(colour.r, colour.g, colour.b);
  // A query that reads what the last one read sets the same colours again.
  if (control != nullptr && control->colour != wanted) {
    control->colour = wanted;
    InvalidateRect(control->hwnd, nullptr, TRUE);
  }
}

void Win32Platform::resetTextColour(int controlId) {
  Win32Control* control = impl_->control(controlId);
  if (control != nullptr && control->colour) {
    control->colour.reset();
    InvalidateRect(control->hwnd, nullptr, TRUE);
  }
}

WindowId Win32Platform::openWindow(int clientWidth, int clientHeight, const std::string& title,
                                   FrameKind frame) {
  if (clientWidth <= 0 || clientHeight <= 0) {
    return noWindow;
  }
  auto window = std::make_unique<Win32Window>();
  window->id = impl_->lastWindowId + 1;
  window->frame = frame;
  window->clientWidth = clientWidth;
  window->clientHeight = clientHeight;
  if (!makeTopWindow(*window, title, impl_.get())) {
    return noWindow;
  }
  impl_->lastWindowId = window->id;
  ShowWindow(window->hwnd, SW_SHOW);
  SetForegroundWindow(window->hwnd);
  UpdateWindow(window->hwnd);
  impl_->windows.push_back(std::move(window));
  return impl_->lastWindowId;
}

void Win32Platform::closeWindow(WindowId window) {
  auto& windows = impl_->windows;
  const auto found = std::find_if(windows.begin(), windows.end(),
                                  [window](const auto& w) { return w->id == window; });
  if (found == windows.end()) {
    return;
  }
  for (const int timer : (*found)->timers) {
    KillTimer((*found)->hwnd, static_cast<UINT_PTR>(timer));
  }
  windows.erase(found);  // destroys the window and its children
  impl_->queue.dropWindow(window);
}

void Win32Platform::setWindowIcon(WindowId window, std::string_view mediaName) {
  Win32Window* target = impl_->find(window);
  Picture picture = decodeBmp(mediaBytes(mediaName));
  if (target != nullptr && !picture.empty()) {
    setIcons(*target, std::move(picture));
  }
}

void Win32Platform::setWindowTitle(WindowId window, const std::string& title) {
  if (Win32Window* target = impl_->find(window)) {
    SetWindowTextW(target->hwnd, toScreenText(title).c_str());
  }
}

void Win32Platform::addControl(WindowId window, const ControlSpec& spec) {
  Win32Window* target = impl_->find(window);
  if (target == nullptr || target->controls.contains(spec.id)) {
    return;
  }
  Win32Control& control = target->controls[spec.id];
  control.spec = spec;
  if (spec.kind == ControlKind::Image) {
    control.picture = impl_->images.find(spec.imageNumber);
  }
  if (!makeControl(*target, control)) {
    target->controls.erase(spec.id);
    return;
  }
  if (spec.kind == ControlKind::PushButton && spec.defaultButton) {
    target->defaultButton = spec.id;
  }
}

void Win32Platform::armTimer(WindowId window, int timerId, int periodMs) {
  if (Win32Window* target = impl_->find(window)) {
    // Setting a timer that runs restarts it with the new period.
    SetTimer(target->hwnd, static_cast<UINT_PTR>(timerId),
             static_cast<UINT>(std::max(periodMs, minimumTimerPeriodMs)), nullptr);
    target->timers.insert(timerId);
  }
}

void Win32Platform::removeTimer(WindowId window, int timerId) {
  if (Win32Window* target = impl_->find(window)) {
    KillTimer(target->hwnd, static_cast<UINT_PTR>(timerId));
    target->timers.erase(timerId);
    impl_->queue.dropTick(window, timerId);
  }
}

std::string Win32Platform::text(int controlId) {
  const Win32Control* control = impl_->control(controlId);
  return control == nullptr ? std::string() : control->adapter->text(*control);
}

int Win32Platform::state(int controlId) {
  const Win32Control* control = impl_->control(controlId);
  return control == nullptr ? 0 : control->adapter->state(*control);
}

void Win32Platform::setState(int controlId, int value) {
  if (Win32Control* control = impl_->control(controlId)) {
    control->adapter->setState(*control, value);
  }
}

void Win32Platform::setFocus(int controlId) {
  if (const Win32Control* control = impl_->control(controlId)) {
    SetFocus(control->hwnd);
  }
}

Event Win32Platform::waitEvent(int timeoutMs) {
  const std::int64_t endNs = monotonicNowNs() + std::int64_t{std::max(timeoutMs, 0)} * nsPerMs;
  while (true) {
    impl_->pump();
    if (!impl_->queue.empty()) {
      return impl_->queue.pop();
    }
    const std::int64_t leftNs = endNs - monotonicNowNs();
    if (leftNs <= 0) {
      break;
    }
    impl_->waits.waitOnce(static_cast<DWORD>((leftNs + nsPerMs - 1) / nsPerMs));
  }
  if (impl_->terminationRequested) {
    return Event{EventKind::CloseRequest, 0, 0};
  }
  return {};
}

void Win32Platform::watchIo(const IoWatch& watch, std::function<void(short revents)> onReady) {
  impl_->waits.watch(watch, std::move(onReady));
}

void Win32Platform::waitDuringAction() {
  impl_->waits.waitOnce(longestActionWaitMs);
  impl_->pump();
}

bool Win32Platform::closeRequested() {
  return impl_->terminationRequested || impl_->queue.holdsCloseRequest();
}

bool Win32Platform::terminationRequested() {
  return impl_->terminationRequested;
}

std::uint64_t Win32Platform::lastQueuedSerial() {
  return impl_->queue.lastSerial();
}

void Win32Platform::messageBox(const std::string& title, const std::string& text) {
  // Input that came while the program was busy is queued before the box
  // takes the keys, so no click or close request is swallowed by it.
  impl_->pump();
  HWND owner = impl_->windows.empty() ? nullptr : impl_->windows.back()->hwnd;
  impl_->boxShowing = true;
  impl_->boxToGo = false;
  // The box waits for the user, who may be away for hours: no call waits
  // behind it, those in the queue and those that come are told so now.
  if (impl_->calls) {
    impl_->calls->setAskingUser(true);
    for (const RemoteCall& call : impl_->queue.takeCalls()) {
      impl_->calls->refuseBusy(call.id);
    }
  }
  impl_->enterModalLoop();
  MessageBoxW(owner, toScreenText(text).c_str(), toScreenText(title).c_str(),
              MB_OK | MB_SETFOREGROUND | (owner == nullptr ? MB_TASKMODAL : 0));
  impl_->leaveModalLoop();
  if (impl_->calls) {
    impl_->calls->setAskingUser(false);
  }
  impl_->boxShowing = false;
  impl_->boxToGo = false;
}

void Win32Platform::logWarning(const std::string& line) {
  writeLogLine(line);
}

void Win32Platform::logTrace(const std::string& line) {
  if (impl_->traceOn) {
    writeLogLine(line);
  }
}

bool Win32Platform::startSound() {
  return impl_->sounds.start();
}

bool Win32Platform::loadSound(int number, std::string_view mediaName) {
  return impl_->sounds.load(number, mediaName);
}

void Win32Platform::playSound(int number) {
  impl_->sounds.play(number);
}

bool Win32Platform::loadImage(int number, std::string_view mediaName) {
  return impl_->images.load(number, mediaName);
}

void Win32Platform::openUrl(const std::string& url) {
  ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

BusClaim Win32Platform::offerCalls(const CallOffer& offer) {
  if (impl_->calls) {
    removeWaitHandle(impl_->calls->readyEvent());
  } else {
    impl_->calls = std::make_unique<win32::CallPipeService>(
        [this](const RemoteCall& call) { queueCall(call); });
  }
  const BusClaim claim = impl_->calls->offer(offer);
  impl_->callsOffered = claim != BusClaim::NoBus;
  if (impl_->callsOffered) {
    addWaitHandle(impl_->calls->readyEvent(), [this] { impl_->calls->pump(); });
  }
  return claim;
}

BusClaim Win32Platform::busClaim() {
  // The name is a mutex of the session: it is asked for without waiting, so
  // there is never an answer still to come.
  if (!impl_->calls || !impl_->callsOffered) {
    return BusClaim::NoBus;
  }
  return impl_->calls->ownsName() ? BusClaim::Owned : BusClaim::Waiting;
}

bool Win32Platform::callStarts(std::uint64_t callId) {
  return impl_->calls && impl_->calls->started(callId);
}

void Win32Platform::answerCall(std::uint64_t callId, const CallAnswer& answer) {
  if (impl_->calls) {
    impl_->calls->answer(callId, answer);
  }
}

void Win32Platform::shutdown() {
  if (impl_->calls) {
    removeWaitHandle(impl_->calls->readyEvent());
    impl_->calls->shutdown();
    impl_->callsOffered = false;
  }
  impl_->waits.clear();
  for (const auto& window : impl_->windows) {
    for (const int timer : window->timers) {
      KillTimer(window->hwnd, static_cast<UINT_PTR>(timer));
    }
  }
  impl_->windows.clear();
  impl_->queue.clear();
  impl_->images.clear();
  impl_->sounds.clear();
}

void Win32Platform::addWaitHandle(HANDLE handle, std::function<void()> onSignalled) {
  impl_->waits.addHandle(handle, std::move(onSignalled));
}

void Win32Platform::removeWaitHandle(HANDLE handle) {
  impl_->waits.removeHandle(handle);
}

void Win32Platform::queueCall(const RemoteCall& call) {
  Event event;
  event.kind = EventKind::Call;
  event.call = call;
  impl_->queue.push(callWindow, event);
}

HWND Win32Platform::windowHandle(WindowId window) const {
  const Win32Window* target = impl_->find(window);
  return target == nullptr ? nullptr : target->hwnd;
}

HWND Win32Platform::controlHandle(int controlId) const {
  const Win32Control* control = impl_->control(controlId);
  return control == nullptr ? nullptr : control->hwnd;
}

}  // namespace tastomat

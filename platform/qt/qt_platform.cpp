// SPDX-License-Identifier: MIT
// The platform layer over Qt 6 Widgets and Qt Multimedia: windows, controls and
// waits by id, each handed to the part that does the job.
#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QIcon>
#include <QPushButton>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/qt/board_log.h"
#include "platform/qt/bus_service.h"
#include "platform/qt/control_kinds.h"
#include "platform/qt/event_loop.h"
#include "platform/qt/io_watch.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_media.h"
#include "platform/qt/qt_windows.h"
#include "platform/qt/termination.h"

namespace tastomat {
namespace {

// A period below this would keep the loop busy; the desktop's own window
// timers have the same floor.
constexpr int minimumTimerPeriodMs = 10;

// The window the calls of other programs come from: none that can be closed,
// so closing a window never drops a call.
constexpr WindowId busWindow = -1;

}  // namespace

struct QtPlatform::Impl {
  int ownArgc = 1;
  char programName[9] = "tastomat";
  char* ownArgv[2] = {programName, nullptr};
  std::unique_ptr<QApplication> ownApp;  // only when no QApplication existed
  // Everything below holds Qt objects and goes before the application does.
  GermanQtTexts qtTexts;
  std::vector<std::unique_ptr<Window>> windows;  // in the order they were opened
  WindowId lastWindowId = noWindow;
  EventLoop events;
  IoWatcher io;
  ImageStore images;
  SoundPlayer sounds;
  // A termination signal is a close request of whatever window is open, and
  // of every window opened after it.
  std::unique_ptr<TerminationSignals> termination;
  bool terminationRequested = false;
  ProgramMessageBox* box = nullptr;  // the box that shows, if any
  // Calls queue as clicks do: taken in by whatever runs Qt's loop, in order.
  BusService bus{[this](const RemoteCall& call) {
    Event event;
    event.kind = EventKind::Call;
    event.call = call;
    events.push(busWindow, event);
  }};

  // A close request (or a termination signal) ends a box that shows: the
  // program is about to end, and nobody is to be asked anything first.
  void pushClose(WindowId window) {
    events.push(window, Event{EventKind::CloseRequest, 0, 0});
    if (box != nullptr) {
      box->dismiss();
    }
  }

  Window* find(WindowId id) const {
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [id](const auto& window) { return window->id == id; });
    return found == windows.end() ? nullptr : found->get();
  }

  Control* control(int controlId) const {
    if (windows.empty()) {
      return nullptr;
    }
    auto& controls = windows.back()->controls;
    const auto found = controls.find(controlId);
    return found == controls.end() ? nullptr : &found->second;
  }

  void start(int& argc, char** argv) {
    if (QApplication::instance() == nullptr) {
      ownApp = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);  // an early quit would end every wait at once
    qtTexts.install();
    quietSoundWarnings();
    termination = std::make_unique<TerminationSignals>([this] {
      terminationRequested = true;
      pushClose(windows.empty() ? noWindow : windows.back()->id);
    });
  }
};

QtPlatform::QtPlatform() : impl_(std::make_unique<Impl>()) {
  impl_->start(impl_->ownArgc, impl_->ownArgv);
}

QtPlatform::QtPlatform(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  impl_->start(argc, argv);
}

QtPlatform::~QtPlatform() {
  shutdown();
  restoreMessageHandler();
}

void QtPlatform::setEnabled(int controlId, bool enabled) {
  Control* control = impl_->control(controlId);
  // The loop sets the interval spin box's state every pass: an unchanged state
  // must cost nothing, least of all a repaint.
  if (control == nullptr || control->widget->testAttribute(Qt::WA_ForceDisabled) != enabled) {
    return;
  }
  Window& window = *impl_->windows.back();
  if (!enabled) {
    holdFocusWhileDisabled(window, control->widget);
  }
  control->widget->setEnabled(enabled);
  if (enabled) {
    giveFocusBack(window, control->widget);
  }
}

void QtPlatform::setText(int controlId, const std::string& text) {
  if (Control* control = impl_->control(controlId)) {
    control->adapter->setText(control->widget, control->align, toScreenText(text));
  }
}

void QtPlatform::setTextColour(int controlId, Rgb colour) {
  Control* control = impl_->control(controlId);
  if (control == nullptr) {
    return;
  }
  const QColor qcolour(colour.r, colour.g, colour.b);
  QPalette palette = control->widget->palette();
  bool changed = false;
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      if (palette.color(group, role) != qcolour) {
        palette.setColor(group, role, qcolour);
        changed = true;
      }
    }
  }
  // A query that reads what the last one read sets the same colours again.
  if (changed) {
    control->widget->setPalette(palette);
  }
}

void QtPlatform::resetTextColour(int controlId) {
  if (Control* control = impl_->control(controlId)) {
    // An empty palette drops the control's own colours: it inherits again.
    control->widget->setPalette(QPalette());
  }
}

WindowId QtPlatform::openWindow(int clientWidth, int clientHeight, const std::string& title,
                                FrameKind frame) {
  if (clientWidth <= 0 || clientHeight <= 0) {
    return noWindow;
  }
  auto window = std::make_unique<Window>();
  window->id = ++impl_->lastWindowId;
  window->widget = makeWindowWidget(clientWidth, clientHeight, title, frame);
  if (frame != FrameKind::TitleOnly) {
    // A window without a close box cannot be closed by the user: Alt+F4 on it
    // is refused and not reported, so it cannot end the next window's loop.
    window->widget->onCloseRequest = [impl = impl_.get(), id = window->id] { impl->pushClose(id); };
  }
  window->widget->show();
  window->widget->activateWindow();
  impl_->windows.push_back(std::move(window));
  return impl_->lastWindowId;
}

void QtPlatform::closeWindow(WindowId window) {
  auto& windows = impl_->windows;
  const auto found = std::find_if(windows.begin(), windows.end(),
                                  [window](const auto& w) { return w->id == window; });
  if (found == windows.end()) {
    return;
  }
  (*found)->timers.clear();
  (*found)->widget->hide();
  windows.erase(found);
  impl_->events.dropWindow(window);
}

void QtPlatform::setWindowIcon(WindowId window, std::string_view mediaName) {
  Window* target = impl_->find(window);
  const QImage image = loadMediaImage(mediaName);
  if (target != nullptr && !image.isNull()) {
    target->widget->setWindowIcon(QIcon(QPixmap::fromImage(image)));
  }
}

void QtPlatform::setWindowTitle(WindowId window, const std::string& title) {
  if (Window* target = impl_->find(window)) {
    target->widget->setWindowTitle(toScreenText(title));
  }
}

void QtPlatform::addControl(WindowId window, const ControlSpec& spec) {
  Window* target = impl_->find(window);
  if (target == nullptr) {
    return;
  }
  const ControlAdapter& adapter = adapterFor(spec.kind);
  const ControlMaking making{target->widget.get(), spec,
                             [impl = impl_.get(), window, id = spec.id] {
                               impl->events.push(window, Event{EventKind::Control, id, 0});
                             },
                             &target->defaultButton, impl_->images.find(spec.imageNumber)};
  if (QWidget* widget = adapter.make(making)) {
    placeControl(*target, spec, adapter, widget);
  }
}

void QtPlatform::armTimer(WindowId window, int timerId, int periodMs) {
  Window* target = impl_->find(window);
  if (target == nullptr) {
    return;
  }
  std::unique_ptr<QTimer>& timer = target->timers[timerId];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);  // coarse timers may fire 5 % early
    QObject::connect(timer.get(), &QTimer::timeout, [impl = impl_.get(), window, timerId] {
      impl->events.push(window, Event{EventKind::TimerTick, 0, timerId});
    });
  }
  timer->start(std::max(periodMs, minimumTimerPeriodMs));
}

void QtPlatform::removeTimer(WindowId window, int timerId) {
  if (Window* target = impl_->find(window)) {
    target->timers.erase(timerId);
    impl_->events.dropTick(window, timerId);
  }
}

std::string QtPlatform::text(int controlId) {
  const Control* control = impl_->control(controlId);
  return control == nullptr ? std::string() : control->adapter->text(control->widget);
}

int QtPlatform::state(int controlId) {
  const Control* control = impl_->control(controlId);
  return control == nullptr ? 0 : control->adapter->state(control->widget);
}

void QtPlatform::setState(int controlId, int value) {
  if (const Control* control = impl_->control(controlId)) {
    control->adapter->setState(control->widget, value);
  }
}

void QtPlatform::setFocus(int controlId) {
  if (const Control* control = impl_->control(controlId)) {
    control->widget->setFocus(Qt::OtherFocusReason);
  }
}

Event QtPlatform::waitEvent(int timeoutMs) {
  Event event = impl_->events.wait(timeoutMs);
  if (event.kind == EventKind::None && impl_->terminationRequested) {
    return Event{EventKind::CloseRequest, 0, 0};
  }
  return event;
}

void QtPlatform::watchIo(const IoWatch& watch, std::function<void(short revents)> onReady) {
  impl_->io.watch(watch, std::move(onReady));
}

void QtPlatform::waitDuringAction() {
  impl_->events.waitDuringAction();
}

bool QtPlatform::closeRequested() {
  return impl_->terminationRequested || impl_->events.holdsCloseRequest();
}

bool QtPlatform::terminationRequested() {
  return impl_->terminationRequested;
}

std::uint64_t QtPlatform::lastQueuedSerial() {
  return impl_->events.lastSerial();
}

void QtPlatform::messageBox(const std::string& title, const std::string& text) {
  QWidget* owner = impl_->windows.empty() ? nullptr : impl_->windows.back()->widget.get();
  std::vector<QWidget*> heldBack;
  for (const auto& window : impl_->windows) {
    heldBack.push_back(window->widget.get());
  }
  ProgramMessageBox box(owner, std::move(heldBack), title, text);
  impl_->box = &box;
  // The box waits for the user, who may be away for hours: no call waits
  // behind it, those in the queue and those that come are told so now.
  impl_->bus.setAskingUser(true);
  for (const RemoteCall& call : impl_->events.takeCalls()) {
    impl_->bus.refuseBusy(call.id);
  }
  box.run();
  impl_->bus.setAskingUser(false);
  impl_->box = nullptr;
}

namespace {
// The wall-clock time a person reads the journal by, to the millisecond.
QString timeStamp() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}
}  // namespace

void QtPlatform::logWarning(const std::string& line) {
  qCWarning(boardLog, "%s %s", qPrintable(timeStamp()), line.c_str());
}

void QtPlatform::logTrace(const std::string& line) {
  qCDebug(boardLog, "%s %s", qPrintable(timeStamp()), line.c_str());
}

bool QtPlatform::startSound() {
  return impl_->sounds.start();
}

bool QtPlatform::loadSound(int number, std::string_view mediaName) {
  return impl_->sounds.load(number, mediaName);
}

void QtPlatform::playSound(int number) {
  impl_->sounds.play(number);
}

bool QtPlatform::loadImage(int number, std::string_view mediaName) {
  return impl_->images.load(number, mediaName);
}

void QtPlatform::openUrl(const std::string& url) {
  openInBrowser(url);
}

BusClaim QtPlatform::offerCalls(const CallOffer& offer) {
  return impl_->bus.offer(offer);
}

BusClaim QtPlatform::busClaim() {
  return impl_->bus.claim();
}

bool QtPlatform::callStarts(std::uint64_t callId) {
  const std::optional<QDBusPendingCall> told = impl_->bus.tellStarted(callId);
  if (!told) {
    return false;
  }
  // Waited for as an action waits: the window stays painted, input queues.
  const QDBusPendingCallWatcher watcher(*told);
  while (!watcher.isFinished()) {
    impl_->events.waitDuringAction();
  }
  return !watcher.isError();
}

void QtPlatform::answerCall(std::uint64_t callId, const CallAnswer& answer) {
  impl_->bus.answer(callId, answer);
}

void QtPlatform::shutdown() {
  impl_->bus.shutdown();  // first: the calls that wait in the queue are refused
  impl_->io.clear();
  for (const auto& window : impl_->windows) {
    window->timers.clear();
  }
  impl_->windows.clear();
  impl_->events.clear();
  impl_->images.clear();
  impl_->sounds.clear();
}

QWidget* QtPlatform::windowWidget(WindowId window) const {
  const Window* target = impl_->find(window);
  return target == nullptr ? nullptr : target->widget.get();
}

QWidget* QtPlatform::controlWidget(int controlId) const {
  const Control* control = impl_->control(controlId);
  return control == nullptr ? nullptr : control->widget;
}

}  // namespace tastomat

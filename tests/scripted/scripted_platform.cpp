// SPDX-License-Identifier: MIT
// A Platform for tests: records calls, keeps control state, plays back events.
#include "tests/scripted/scripted_platform.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace tastomat::test {

// Gives the enumerator's own name for use in recorded call lines; a value outside the three listed
// cases falls out of the switch and yields "?".
std::string frameName(FrameKind frame) {
  switch (frame) {
    case FrameKind::TitleOnly:
      return "TitleOnly";
    case FrameKind::SystemMenu:
      return "SystemMenu";
    case FrameKind::SystemMenuMinimise:
      return "SystemMenuMinimise";
  }
  return "?";
}

namespace {
// Joins the three channels in decimal with commas, the form used in "setTextColour" lines.
std::string colourName(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}
}  // namespace

// Steps go to the back of the deque and waitEvent takes them from the front, so they play back in
// the order they were pushed.
void ScriptedPlatform::push(Event event, std::function<void(ScriptedPlatform&)> before) {
  script_.push_back(Step{event, std::move(before)});
}
void ScriptedPlatform::pushControl(int controlId, std::function<void(ScriptedPlatform&)> before) {
  push(Event{EventKind::Control, controlId, 0}, std::move(before));
}
// A tick carries its timer id in the third Event field, while pushControl puts the control id in
// the second.
void ScriptedPlatform::pushTick(int timerId) {
  push(Event{EventKind::TimerTick, 0, timerId});
}
void ScriptedPlatform::pushClose() {
  push(Event{EventKind::CloseRequest, 0, 0});
}
void ScriptedPlatform::pushNone() {
  push(Event{EventKind::None, 0, 0});
}

// Records no call, so a test can tell a user's edit from the program's setText; an id not on the
// top window changes nothing.
void ScriptedPlatform::userSetText(int controlId, const std::string& text) {
  if (auto* c = control(controlId)) {
    c->text = text;
  }
}
// Clamps only when the spec has a real range: with range 0..100, a value of 150 becomes 100, while
// a spec whose rangeMax is not above rangeMin keeps any value.
void ScriptedPlatform::userSetState(int controlId, int value) {
  if (auto* c = control(controlId)) {
    if (c->spec.rangeMax > c->spec.rangeMin) {
      value = std::clamp(value, c->spec.rangeMin, c->spec.rangeMax);
    }
    c->state = value;
  }
}

// rfind with start position 0 can only match at the front, so this is a starts-with test; an empty
// prefix matches every call.
std::vector<std::string> ScriptedPlatform::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& call : calls) {
    if (call.rfind(prefix, 0) == 0) {
      out.push_back(call);
    }
  }
  return out;
}

ScriptedWindow* ScriptedPlatform::window(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

// Closed windows stay in windows_ with open set to false, so this walks openOrder_ from the newest
// entry and skips them.
ScriptedWindow* ScriptedPlatform::topWindow() {
  for (auto it = openOrder_.rbegin(); it != openOrder_.rend(); ++it) {
    if (auto* w = window(*it); w != nullptr && w->open) {
      return w;
    }
  }
  return nullptr;
}

// Controls are looked up only in the top window, so an id that lives in an older window under a
// newer open one is not found.
ScriptedControl* ScriptedPlatform::control(int controlId) {
  auto* w = topWindow();
  if (w == nullptr) {
    return nullptr;
  }
  auto it = w->controls.find(controlId);
  return it == w->controls.end() ? nullptr : &it->second;
}

// A refused open records a "-> failed" line and takes no id, so the next successful open gets the
// id that would have been used.
WindowId ScriptedPlatform::openWindow(int clientWidth, int clientHeight, const std::string& title,
                                      FrameKind frame) {
  if (!windowsOpen) {
    calls.push_back("openWindow " + std::to_string(clientWidth) + "x" +
                    std::to_string(clientHeight) + " '" + title + "' " + frameName(frame) +
                    " -> failed");
    return noWindow;
  }
  const WindowId id = nextWindow_++;
  ScriptedWindow w;
  w.clientWidth = clientWidth;
  w.clientHeight = clientHeight;
  w.title = title;
  w.frame = frame;
  windows_[id] = std::move(w);
  openOrder_.push_back(id);
  calls.push_back("openWindow " + std::to_string(clientWidth) + "x" + std::to_string(clientHeight) +
                  " '" + title + "' " + frameName(frame));
  return id;
}

// The title is read before the window is marked closed, and an unknown id is logged as '?'; the
// entry stays in windows_, so window(id) still finds it afterwards.
void ScriptedPlatform::closeWindow(WindowId id) {
  calls.push_back("closeWindow '" + (window(id) ? window(id)->title : std::string("?")) + "'");
  if (auto* w = window(id)) {
    w->open = false;
  }
}

void ScriptedPlatform::setWindowTitle(WindowId window, const std::string& title) {
  calls.push_back("setWindowTitle " + std::to_string(window) + " '" + title + "'");
  if (ScriptedWindow* w = this->window(window)) {
    w->title = title;
  }
}

void ScriptedPlatform::setWindowIcon(WindowId /*window*/, std::string_view mediaName) {
  calls.push_back("setWindowIcon " + std::string(mediaName));
}

// The call is recorded even when the window is unknown; adding an id again replaces the control
// but appends the id to creationOrder a second time.
void ScriptedPlatform::addControl(WindowId id, const ControlSpec& spec) {
  calls.push_back("addControl " + std::to_string(spec.id));
  auto* w = window(id);
  if (w == nullptr) {
    return;
  }
  ScriptedControl c;
  c.spec = spec;
  c.text = spec.text;
  c.state = spec.value;
  w->controls[spec.id] = std::move(c);
  w->creationOrder.push_back(spec.id);
}

// Re-arming the same timer id only overwrites its period.
void ScriptedPlatform::armTimer(WindowId id, int timerId, int periodMs) {
  calls.push_back("armTimer " + std::to_string(timerId) + " " + std::to_string(periodMs));
  if (auto* w = window(id)) {
    w->timers[timerId] = periodMs;
  }
}

void ScriptedPlatform::removeTimer(WindowId id, int timerId) {
  calls.push_back("removeTimer " + std::to_string(timerId));
  if (auto* w = window(id)) {
    w->timers.erase(timerId);
  }
}

void ScriptedPlatform::setEnabled(int controlId, bool enabled) {
  calls.push_back("setEnabled " + std::to_string(controlId) + " " + (enabled ? "1" : "0"));
  if (auto* c = control(controlId)) {
    c->enabled = enabled;
  }
}

void ScriptedPlatform::setText(int controlId, const std::string& text) {
  calls.push_back("setText " + std::to_string(controlId) + " '" + text + "'");
  if (auto* c = control(controlId)) {
    c->text = text;
  }
}

void ScriptedPlatform::setTextColour(int controlId, Rgb colour) {
  calls.push_back("setTextColour " + std::to_string(controlId) + " " + colourName(colour));
  if (auto* c = control(controlId)) {
    c->hasColour = true;
    c->colour = colour;
  }
}

void ScriptedPlatform::resetTextColour(int controlId) {
  calls.push_back("resetTextColour " + std::to_string(controlId));
  if (auto* c = control(controlId)) {
    c->hasColour = false;
    c->colour = Rgb{};
  }
}

std::string ScriptedPlatform::text(int controlId) {
  auto* c = control(controlId);
  return c == nullptr ? std::string() : c->text;
}

int ScriptedPlatform::state(int controlId) {
  auto* c = control(controlId);
  return c == nullptr ? 0 : c->state;
}

// Unlike userSetState, this records the call, and then applies the same clamp.
void ScriptedPlatform::setState(int controlId, int value) {
  calls.push_back("setState " + std::to_string(controlId) + " " + std::to_string(value));
  userSetState(controlId, value);
}

void ScriptedPlatform::setFocus(int controlId) {
  calls.push_back("setFocus " + std::to_string(controlId));
}

// An empty script returns whenScriptEnds on every wait and leaves the serial unchanged. Otherwise
// the step's before hook runs first, and then any io watch already due is served without blocking.
// The loop repeats only while a callback sets up a new watch that fires at once, and it stops
// after 1000 rounds.
Event ScriptedPlatform::waitEvent(int timeoutMs) {
  ++waits;
  calls.push_back("waitEvent " + std::to_string(timeoutMs));
  if (script_.empty()) {
    return whenScriptEnds;
  }
  Step step = std::move(script_.front());
  script_.pop_front();
  if (step.before) {
    step.before(*this);
  }
  for (int served = 0; served < 1000 && serveIo(false); ++served) {
  }
  // A scripted event is made when the program waits for it.
  step.event.serial = ++serial_;
  return step.event;
}

// Only one watch is kept; a new one replaces the previous watch and callback.
void ScriptedPlatform::watchIo(const IoWatch& watch, std::function<void(short revents)> onReady) {
  io_ = watch;
  onIo_ = std::move(onReady);
}

void ScriptedPlatform::waitDuringAction() {
  serveIo(true);
}

// When not blocking, the timeout is 0, so poll only looks. When blocking, the time left until
// wakeAtNs is rounded up to whole milliseconds, so 2.5 ms left becomes 3 ms. That value is clamped
// to 0..1000, so a moment already past gives 0.
bool ScriptedPlatform::serveIo(bool block) {
  if (!onIo_) {
    return false;
  }
  constexpr int longestWaitMs = 1000;  // a watch without a moment is looked at again
  int timeoutMs = 0;
  if (block) {
    timeoutMs = longestWaitMs;
    if (io_.wakeAtNs) {
      const std::int64_t leftNs = *io_.wakeAtNs - monotonicNowNs();
      timeoutMs = static_cast<int>(
          std::clamp<std::int64_t>((leftNs + nsPerMs - 1) / nsPerMs, 0, longestWaitMs));
    }
  }
  short revents = 0;
  if (io_.fd >= 0) {
    // Whatever poll reports, the callback gets just the flag that was asked for, POLLIN or
    // POLLOUT.
    pollfd entry{io_.fd, static_cast<short>(io_.forWriting ? POLLOUT : POLLIN), 0};
    if (::poll(&entry, 1, timeoutMs) > 0) {
      revents = io_.forWriting ? POLLOUT : POLLIN;
    }
  } else if (timeoutMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  }
  if (revents == 0 && !(io_.wakeAtNs && monotonicNowNs() >= *io_.wakeAtNs)) {
    return false;
  }
  // The watch is cleared before the callback runs, so a watchIo call made inside the callback
  // survives.
  auto onReady = std::move(onIo_);
  onIo_ = {};
  io_ = IoWatch{};
  onReady(revents);
  return true;
}

// The call is recorded before the hook runs, so the hook already sees it in calls.
void ScriptedPlatform::messageBox(const std::string& title, const std::string& text) {
  calls.push_back("messageBox '" + title + "' '" + text + "'");
  if (onMessageBox) {
    onMessageBox(*this, title, text);
  }
}

// Both the recorded result and the return value follow the soundStarts knob; loadSound always
// succeeds, while loadImage follows imagesLoad.
bool ScriptedPlatform::startSound() {
  calls.push_back(std::string("startSound -> ") + (soundStarts ? "1" : "0"));
  return soundStarts;
}

bool ScriptedPlatform::loadSound(int number, std::string_view mediaName) {
  calls.push_back("loadSound " + std::to_string(number) + " " + std::string(mediaName));
  return true;
}

void ScriptedPlatform::playSound(int number) {
  calls.push_back("playSound " + std::to_string(number));
}

bool ScriptedPlatform::loadImage(int number, std::string_view mediaName) {
  calls.push_back("loadImage " + std::to_string(number) + " " + std::string(mediaName));
  return imagesLoad;
}

void ScriptedPlatform::openUrl(const std::string& url) {
  calls.push_back("openUrl " + url);
}

// Only records the call and sets shutDown for the test to check; nothing else stops.
void ScriptedPlatform::shutdown() {
  calls.push_back("shutdown");
  shutDown = true;
}

}  // namespace tastomat::test

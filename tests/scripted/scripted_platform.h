// SPDX-License-Identifier: MIT
// A Platform for tests: records every call as a line of text, keeps control
// state like a real window would, and plays back a script of user events.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tastomat::test {

struct ScriptedControl {
  ControlSpec spec;
  std::string text;  // current text (caption, label or field content)
  int state = 0;     // current slider position / spin value / check state
  bool enabled = true;
  bool hasColour = false;  // false: the default colour
  Rgb colour;
};

struct ScriptedWindow {
  int clientWidth = 0;
  int clientHeight = 0;
  std::string title;
  FrameKind frame = FrameKind::TitleOnly;
  bool open = true;
  std::map<int, int> timers;                // timer id -> period ms
  std::vector<int> creationOrder;           // ControlIds in creation order
  std::map<int, ScriptedControl> controls;  // by ControlId
};

class ScriptedPlatform : public Platform {
 public:
  // One scripted step: 'before' runs first (a user typing or moving a control),
  // then waitEvent returns 'event'.
  struct Step {
    Event event;
    std::function<void(ScriptedPlatform&)> before;
  };

  // --- the script -------------------------------------------------------
  void push(Event event, std::function<void(ScriptedPlatform&)> before = {});
  void pushControl(int controlId, std::function<void(ScriptedPlatform&)> before = {});
  void pushTick(int timerId);
  void pushClose();
  void pushNone();
  // Runs when waitEvent finds the script empty; by default a close request,
  // so every loop under test ends.
  Event whenScriptEnds{EventKind::CloseRequest};
  // Called by messageBox (e.g. to check what is open at that moment).
  std::function<void(ScriptedPlatform&, const std::string&, const std::string&)> onMessageBox;

  // --- what a user does ---------------------------------------------------
  void userSetText(int controlId, const std::string& text);
  void userSetState(int controlId, int value);

  // --- knobs ---------------------------------------------------------------
  // A close request waits behind the event being handled (what closeRequested says).
  bool closeWaiting = false;
  // A termination signal came (what terminationRequested says). It counts as
  // a close request too, as the real platform queues one for it.
  bool terminationWaiting = false;
  bool soundStarts = true;
  bool imagesLoad = true;
  bool windowsOpen = true;

  // --- what happened ---------------------------------------------------------
  std::vector<std::string> calls;
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;
  ScriptedWindow* window(WindowId id);
  ScriptedWindow* topWindow();  // most recently opened window still open
  ScriptedControl* control(int controlId);
  int waits = 0;
  bool shutDown = false;

  // --- Platform ----------------------------------------------------------------
  WindowId openWindow(int clientWidth, int clientHeight, const std::string& title,
                      FrameKind frame) override;
  void closeWindow(WindowId window) override;
  void setWindowIcon(WindowId window, std::string_view mediaName) override;
  void setWindowTitle(WindowId window, const std::string& title) override;
  void addControl(WindowId window, const ControlSpec& spec) override;
  void armTimer(WindowId window, int timerId, int periodMs) override;
  void removeTimer(WindowId window, int timerId) override;
  void setEnabled(int controlId, bool enabled) override;
  void setText(int controlId, const std::string& text) override;
  void setTextColour(int controlId, Rgb colour) override;
  void resetTextColour(int controlId) override;
  std::string text(int controlId) override;
  int state(int controlId) override;
  void setState(int controlId, int value) override;
  void setFocus(int controlId) override;
  Event waitEvent(int timeoutMs) override;
  // The io watch is served for real: a poll on its socket, its moment on the
  // monotonic clock. Each wait for an event first serves what is due now.
  void watchIo(const IoWatch& watch, std::function<void(short revents)> onReady) override;
  void waitDuringAction() override;
  bool closeRequested() override { return closeWaiting || terminationWaiting; }
  bool terminationRequested() override { return terminationWaiting; }
  std::uint64_t lastQueuedSerial() override { return serial_; }
  void messageBox(const std::string& title, const std::string& text) override;
  void logWarning(const std::string& line) override { warnings.push_back(line); }
  void logTrace(const std::string& line) override { traces.push_back(line); }
  std::vector<std::string> warnings;  // kept apart from calls: not part of the flow's order
  std::vector<std::string> traces;
  bool startSound() override;
  bool loadSound(int number, std::string_view mediaName) override;
  void playSound(int number) override;
  bool loadImage(int number, std::string_view mediaName) override;
  void openUrl(const std::string& url) override;
  void shutdown() override;

 private:
  // Serves the io watch once: waits for it up to its moment when `block`,
  // otherwise only looks. True when it fired.
  bool serveIo(bool block);

  IoWatch io_;
  std::function<void(short)> onIo_;
  std::deque<Step> script_;
  std::map<WindowId, ScriptedWindow> windows_;
  std::vector<WindowId> openOrder_;
  WindowId nextWindow_ = 1;
  std::uint64_t serial_ = 0;
};

std::string frameName(FrameKind frame);

}  // namespace tastomat::test

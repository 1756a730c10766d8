// SPDX-License-Identifier: MIT
// The platform layer over the plain Win32 API: windows and common controls, one wait for window
// messages, the board's socket, timers and other handles, message boxes, PlaySound, ShellExecute.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/platform.h"

namespace tastomat {

// One per process, on the thread that runs the program.
class Win32Platform final : public Platform {
 public:
  Win32Platform();
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;
  ~Win32Platform() override;

  void setEnabled(int controlId, bool enabled) override;
  void setText(int controlId, const std::string& text) override;
  void setTextColour(int controlId, Rgb colour) override;
  void resetTextColour(int controlId) override;

  WindowId openWindow(int clientWidth, int clientHeight, const std::string& title,
                      FrameKind frame) override;
  void closeWindow(WindowId window) override;
  void setWindowIcon(WindowId window, std::string_view mediaName) override;
  void setWindowTitle(WindowId window, const std::string& title) override;
  void addControl(WindowId window, const ControlSpec& spec) override;
  void armTimer(WindowId window, int timerId, int periodMs) override;
  void removeTimer(WindowId window, int timerId) override;

  std::string text(int controlId) override;
  int state(int controlId) override;
  void setState(int controlId, int value) override;
  void setFocus(int controlId) override;

  Event waitEvent(int timeoutMs) override;
  void watchIo(const IoWatch& watch, std::function<void(short revents)> onReady) override;
  void waitDuringAction() override;
  bool closeRequested() override;
  bool terminationRequested() override;
  std::uint64_t lastQueuedSerial() override;
  void messageBox(const std::string& title, const std::string& text) override;
  void logWarning(const std::string& line) override;
  void logTrace(const std::string& line) override;

  bool startSound() override;
  bool loadSound(int number, std::string_view mediaName) override;
  void playSound(int number) override;
  bool loadImage(int number, std::string_view mediaName) override;

  void openUrl(const std::string& url) override;
  // Calls of tastomat-ctl through the session's call pipe (CallPipeService).
  BusClaim offerCalls(const CallOffer& offer) override;
  BusClaim busClaim() override;
  bool callStarts(std::uint64_t callId) override;
  void answerCall(std::uint64_t callId, const CallAnswer& answer) override;
  void shutdown() override;

  // For the parts of this platform that wait on a handle of their own (the
  // call service of tastomat-ctl): every wait (waitEvent, waitDuringAction, a
  // message box's) also waits on the handle, and calls onSignalled from
  // within the wait when it is signalled or abandoned.
  void addWaitHandle(HANDLE handle, std::function<void()> onSignalled);
  void removeWaitHandle(HANDLE handle);
  // Queues a call of another program, in order with clicks and ticks; it
  // outlives every window.
  void queueCall(const RemoteCall& call);

  // The windows behind the ids, for tests of this layer; nullptr if none. A
  // control is looked up in the most recently opened window that is still open.
  HWND windowHandle(WindowId window) const;
  HWND controlHandle(int controlId) const;

  struct Impl;  // also what the window procedure reaches

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tastomat

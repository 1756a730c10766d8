// SPDX-License-Identifier: MIT
// The platform layer over Qt 6 Widgets, Qt Multimedia and Qt D-Bus.
#pragma once

#include <memory>

#include "platform/platform.h"

class QWidget;

namespace tastomat {

// One per process. It makes the QApplication unless one exists already (tests
// make their own), and destroys only the one it made, when it is destroyed.
class QtPlatform final : public Platform {
 public:
  QtPlatform();
  // argc and argv must outlive the platform, as QApplication requires.
  QtPlatform(int& argc, char** argv);
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;
  ~QtPlatform() override;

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
  BusClaim offerCalls(const CallOffer& offer) override;
  BusClaim busClaim() override;
  bool callStarts(std::uint64_t callId) override;
  void answerCall(std::uint64_t callId, const CallAnswer& answer) override;
  void shutdown() override;

  // The widgets behind the ids, for tests of this layer; nullptr if none. A
  // control is looked up in the most recently opened window that is still open.
  QWidget* windowWidget(WindowId window) const;
  QWidget* controlWidget(int controlId) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tastomat

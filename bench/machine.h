// SPDX-License-Identifier: MIT
// The machine around the benchmark: its load, and a private X11 display for window runs.
#pragma once

#include <sys/types.h>

#include <string>

namespace tastomat::bench {

// The one-minute load average, as /proc/loadavg gives it.
std::string loadAverage();

// The share of the last minute in which some task here waited for a CPU
// (/proc/pressure/cpu): the other work on a shared machine, which shows in
// every timing tail.
std::string cpuPressure();

// A private X server (Xvfb, 1024x768) with openbox managing it, as a desktop
// user has one; started by the constructor, ended by the destructor. available()
// is false when Xvfb is not installed or did not come up.
class X11Display {
 public:
  X11Display();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  bool available() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // for DISPLAY, e.g. ":117"

 private:
  std::string name_;
  std::string folder_;
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
};

// Sets DISPLAY and QT_QPA_PLATFORM for the children started while it lives
// (the program on X11 instead of offscreen), and restores both afterwards.
class ChildrenOnDisplay {
 public:
  explicit ChildrenOnDisplay(const X11Display& display);
  ~ChildrenOnDisplay();
  ChildrenOnDisplay(const ChildrenOnDisplay&) = delete;
  ChildrenOnDisplay& operator=(const ChildrenOnDisplay&) = delete;

 private:
  std::string display_;
  std::string platform_;
  bool hadDisplay_ = false;
  bool hadPlatform_ = false;
};

}  // namespace tastomat::bench

// SPDX-License-Identifier: MIT
// The machine around the benchmark: its load, and a private X11 display for window runs.
#include "bench/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace tastomat::bench {
namespace {

using namespace std::chrono_literals;

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// A display number nobody uses: no lock file and no socket.
int freeDisplayNumber() {
  // Candidates run from 100 to 499, starting at the pid modulo 400 so that benches running side by
  // side tend to pick different numbers; with pid 1234 the first candidate is 134, then 135,
  // wrapping from 499 back to 100.
  for (int offset = 0; offset < 400; ++offset) {
    const int number = 100 + (static_cast<int>(getpid()) + offset) % 400;
    const std::string n = std::to_string(number);
    if (!exists("/tmp/.X" + n + "-lock") && !exists("/tmp/.X11-unix/X" + n)) {
      return number;
    }
  }
  // All 400 candidates are taken; the constructor treats -1 as no display.
  return -1;
}

}  // namespace

std::string loadAverage() {
  // The first field of /proc/loadavg is the one-minute average, returned as text unchanged.
  std::istringstream in(readFile("/proc/loadavg"));
  std::string oneMinute;
  in >> oneMinute;
  return oneMinute;
}

std::string cpuPressure() {
  std::istringstream in(readFile("/proc/pressure/cpu"));
  std::string word;
  while (in >> word) {
    // rfind at position 0 is a prefix test; the first avg60 field read wins, so "avg60=1.25"
    // yields "1.25 %".
    if (word.rfind("avg60=", 0) == 0) {
      return word.substr(6) + " %";
    }
  }
  return "unknown";
}

X11Display::X11Display() {
  const char* xvfb = "/usr/bin/Xvfb";
  const int number = freeDisplayNumber();
  // Any early return here leaves name_ empty, so available() reports false and callers skip the
  // window runs.
  if (access(xvfb, X_OK) != 0 || number < 0) {
    return;
  }
  folder_ = "/tmp/tastomat-bench-x11.XXXXXX";
  // mkdtemp replaces the XXXXXX in place inside the string's buffer, so folder_ ends up holding
  // the real path.
  if (mkdtemp(folder_.data()) == nullptr) {
    folder_.clear();
    return;
  }
  const std::string name = ":" + std::to_string(number);
  server_ = startProcess({xvfb, name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                         folder_ + "/xvfb.out", folder_ + "/xvfb.err");
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  // Waits at most 200 × 50 ms = 10 s for the server's socket, stopping early if no server process
  // was started.
  for (int i = 0; i < 200 && server_ > 0 && !exists(socket); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  // folder_ and server_ stay set on this path, so the destructor still ends the server and removes
  // the folder.
  if (server_ <= 0 || !exists(socket)) {
    return;
  }
  name_ = name;
  if (access("/usr/bin/openbox", X_OK) == 0) {
    // name_ must already be set, because ChildrenOnDisplay reads name() to point openbox at this
    // server; the old environment returns when onDisplay goes out of scope.
    const ChildrenOnDisplay onDisplay(*this);
    windowManager_ = startProcess({"/usr/bin/openbox", "--sm-disable"}, folder_ + "/openbox.out",
                                  folder_ + "/openbox.err");
    std::this_thread::sleep_for(500ms);  // let it take the screen before windows come
  }
}

X11Display::~X11Display() {
  // The window manager is ended before its server; each gets SIGTERM and 3 s to exit before
  // killProcess.
  for (const pid_t pid : {windowManager_, server_}) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      if (!waitProcess(pid, 3000ms)) {
        killProcess(pid);
      }
    }
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

ChildrenOnDisplay::ChildrenOnDisplay(const X11Display& display) {
  // The flags keep "was unset" apart from "was empty", so the destructor can unset rather than set
  // an empty value.
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    display_ = old;
  }
  if (const char* old = std::getenv("QT_QPA_PLATFORM")) {
    hadPlatform_ = true;
    platform_ = old;
  }
  setenv("DISPLAY", display.name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
}

ChildrenOnDisplay::~ChildrenOnDisplay() {
  if (hadDisplay_) {
    setenv("DISPLAY", display_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  if (hadPlatform_) {
    setenv("QT_QPA_PLATFORM", platform_.c_str(), 1);
  } else {
    unsetenv("QT_QPA_PLATFORM");
  }
}

}  // namespace tastomat::bench

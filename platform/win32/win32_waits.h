// SPDX-License-Identifier: MIT
// Win32Waits: one wait for window messages, the board link's socket and moment, and the handles
// of other parts (the call service), with MsgWaitForMultipleObjectsEx.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace tastomat {

class Win32Waits {
 public:
  Win32Waits();
  Win32Waits(const Win32Waits&) = delete;
  Win32Waits& operator=(const Win32Waits&) = delete;
  ~Win32Waits();

  // One io watch at a time (Platform::watchIo). The socket's readiness comes
  // through WSAEventSelect on an event object; what holds already when the
  // watch starts (data to read, room to send, a connect that ended) sets the
  // event at once, so a watch never misses a state that came before it.
  void watch(const IoWatch& watch, std::function<void(short revents)> onReady);
  void clear();

  // Another handle to wait on, with what to do when it is signalled (or
  // abandoned); the callback runs from within a wait, like a click's report.
  // At most MAXIMUM_WAIT_OBJECTS - 2 of them.
  void addHandle(HANDLE handle, std::function<void()> onSignalled);
  void removeHandle(HANDLE handle);

  // Waits at most timeoutMs for a window message, the io watch or a handle,
  // and serves the watch or the handle that came. True when window messages
  // are waiting (also ones seen before: MWMO_INPUTAVAILABLE).
  bool waitOnce(DWORD timeoutMs);

 private:
  void fire(short revents);
  void fireIfDue();

  HANDLE socketEvent_ = nullptr;
  SOCKET socket_ = INVALID_SOCKET;
  bool forWriting_ = false;
  std::optional<std::int64_t> wakeAtNs_;
  std::function<void(short)> onReady_;
  struct Extra {
    HANDLE handle;
    std::function<void()> onSignalled;
  };
  std::vector<Extra> extras_;
};

}  // namespace tastomat

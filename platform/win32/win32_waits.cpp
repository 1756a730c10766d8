// SPDX-License-Identifier: MIT
// Win32Waits: one wait for window messages, the board link's socket and moment, and other
// handles.
#include "platform/win32/win32_waits.h"

#include <algorithm>
#include <utility>

namespace tastomat {
namespace {

// Milliseconds until the moment, rounded up: a wait never ends before it.
DWORD msUntil(std::int64_t wakeAtNs) {
  const std::int64_t leftNs = wakeAtNs - monotonicNowNs();
  if (leftNs <= 0) {
    return 0;
  }
  return static_cast<DWORD>(std::min<std::int64_t>((leftNs + nsPerMs - 1) / nsPerMs, 86'400'000));
}

}  // namespace

Win32Waits::Win32Waits() : socketEvent_(WSACreateEvent()) {}

Win32Waits::~Win32Waits() {
  clear();
  if (socketEvent_ != nullptr) {
    WSACloseEvent(socketEvent_);
  }
}

void Win32Waits::clear() {
  if (socket_ != INVALID_SOCKET) {
    // Ends the socket's association with the event; a socket closed
    // meanwhile just says so.
    WSAEventSelect(socket_, nullptr, 0);
    socket_ = INVALID_SOCKET;
  }
  wakeAtNs_.reset();
  onReady_ = {};
}

void Win32Waits::watch(const IoWatch& watch, std::function<void(short revents)> onReady) {
  clear();
  if (watch.fd < 0 && !watch.wakeAtNs) {
    return;
  }
  onReady_ = std::move(onReady);
  wakeAtNs_ = watch.wakeAtNs;
  forWriting_ = watch.forWriting;
  if (watch.fd >= 0 && socketEvent_ != nullptr) {
    const auto socket = static_cast<SOCKET>(static_cast<std::uintptr_t>(watch.fd));
    // FD_CONNECT also for a failed connect; FD_CLOSE for an end of stream
    // or a reset, which the link finds by reading (or sending).
    const long events = watch.forWriting ? FD_WRITE | FD_CONNECT | FD_CLOSE : FD_READ | FD_CLOSE;
    WSAResetEvent(socketEvent_);
    // Selecting records what holds already; a poll that does not wait makes
    // sure of it, so data or room that came before the watch is never missed.
    WSAPOLLFD now{};
    now.fd = socket;
    now.events = watch.forWriting ? POLLWRNORM : POLLRDNORM;
    if (WSAEventSelect(socket, socketEvent_, events) != 0 || WSAPoll(&now, 1, 0) != 0) {
      // Ready, or not a socket (any more): the link learns which from its next call.
      WSASetEvent(socketEvent_);
    }
    socket_ = socket;
  }
}

void Win32Waits::addHandle(HANDLE handle, std::function<void()> onSignalled) {
  removeHandle(handle);
  extras_.push_back({handle, std::move(onSignalled)});
}

void Win32Waits::removeHandle(HANDLE handle) {
  std::erase_if(extras_, [handle](const Extra& e) { return e.handle == handle; });
}

bool Win32Waits::waitOnce(DWORD timeoutMs) {
  std::vector<HANDLE> handles;
  const bool watchingSocket = socket_ != INVALID_SOCKET;
  if (watchingSocket) {
    handles.push_back(socketEvent_);
  }
  for (const Extra& e : extras_) {
    handles.push_back(e.handle);
  }
  DWORD timeout = timeoutMs;
  if (wakeAtNs_) {
    timeout = std::min(timeout, msUntil(*wakeAtNs_));
  }
  const auto count = static_cast<DWORD>(handles.size());
  const DWORD woke =
      MsgWaitForMultipleObjectsEx(count, handles.data(), timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  DWORD index = count;
  if (woke < WAIT_OBJECT_0 + count) {
    index = woke - WAIT_OBJECT_0;
  } else if (woke >= WAIT_ABANDONED_0 && woke < WAIT_ABANDONED_0 + count) {
    index = woke - WAIT_ABANDONED_0;
  }
  if (index < count) {
    if (watchingSocket && index == 0) {
      WSANETWORKEVENTS happened{};
      WSAEnumNetworkEvents(socket_, socketEvent_, &happened);  // also resets the event
      fire(forWriting_ ? POLLOUT : POLLIN);
    } else {
      const std::size_t extra = index - (watchingSocket ? 1 : 0);
      // The callback may add or remove handles: it runs from its own copy.
      const std::function<void()> onSignalled = extras_[extra].onSignalled;
      if (onSignalled) {
        onSignalled();
      }
    }
  }
  fireIfDue();
  return woke == WAIT_OBJECT_0 + count;
}

void Win32Waits::fireIfDue() {
  if (onReady_ && wakeAtNs_ && monotonicNowNs() >= *wakeAtNs_) {
    fire(0);
  }
}

void Win32Waits::fire(short revents) {
  std::function<void(short)> onReady = std::move(onReady_);
  clear();
  if (onReady) {
    onReady(revents);
  }
}

}  // namespace tastomat

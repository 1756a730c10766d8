// SPDX-License-Identifier: MIT
// BoardLock on Windows: a named mutex of the user's session, named after the board's endpoint.
//
// The mutex is the Windows twin of the POSIX lock file: the system lets go of
// it however its holder ends (the next taker sees WAIT_ABANDONED, and since
// every program that takes the board first lets go of every key, an abandoned
// mutex needs nothing more). A mutex is owned by a thread and can be taken
// again by the thread that owns it; so that two BoardLocks in one process
// exclude each other as two flocks do, the process notes which names it holds.
// The handle lives in the header's int: 64-bit Windows keeps kernel handles
// within 32 bits (HandleToLong / LongToHandle).
#include <windows.h>

#include <mutex>
#include <set>

#include "board/board_lock.h"
#include "platform/win32/session_objects.h"
#include "platform/win32/system_text.h"

namespace tastomat {
namespace {

constexpr int noHandle = -1;

std::mutex heldNamesGuard;
std::set<std::string> heldNames;

HANDLE handleOf(int fd) {
  return LongToHandle(fd);
}

}  // namespace

std::string runtimeDirectory() {
  return "Local";
}

BoardLock::BoardLock(const std::string& boardAddress, int boardPort)
    : path_(runtimeDirectory() + "\\example.tastomat.DemoTastomat.Board-" +
            endpointNamePart(boardAddress) + "-" + std::to_string(boardPort)) {}

BoardLock::~BoardLock() {
  release();
}

BoardLock::Try BoardLock::tryTake() {
  if (held_) {
    return Try::Held;
  }
  problem_.clear();
  if (fd_ == noHandle) {
    win32::OwnUserOnly security;
    HANDLE mutex = CreateMutexW(security.attributes(), FALSE, widen(path_).c_str());
    if (mutex == nullptr) {
      const DWORD error = GetLastError();
      problem_ = win32::systemErrorText(error);
      // ERROR_ACCESS_DENIED: the name is another user's object (ours allow
      // only their maker), or one that is no mutex: whoever made it may drive
      // the board right now, so there is no taking turns with it.
      if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE) {
        problem_ = "not a mutex of this user's: " + problem_;
        return Try::Foreign;
      }
      return Try::Unavailable;
    }
    fd_ = HandleToLong(mutex);
  }
  const std::lock_guard guard(heldNamesGuard);
  if (heldNames.count(path_) != 0) {
    return Try::Busy;  // another BoardLock of this process has it
  }
  switch (WaitForSingleObject(handleOf(fd_), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last holder ended without letting go: ours now
      heldNames.insert(path_);
      held_ = true;
      return Try::Held;
    case WAIT_TIMEOUT:
      return Try::Busy;
    default:
      problem_ = win32::systemErrorText(GetLastError());
      CloseHandle(handleOf(fd_));
      fd_ = noHandle;
      return Try::Unavailable;
  }
}

void BoardLock::release() {
  if (fd_ == noHandle) {
    return;
  }
  if (held_) {
    ReleaseMutex(handleOf(fd_));
    const std::lock_guard guard(heldNamesGuard);
    heldNames.erase(path_);
  }
  CloseHandle(handleOf(fd_));
  fd_ = noHandle;
  held_ = false;
}

}  // namespace tastomat

// SPDX-License-Identifier: MIT
// BoardLock: flock(2) on a file named after the board's endpoint.
#include "board/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tastomat {
namespace {

// A host name or address as part of a file name: nothing that could leave
// the directory or need quoting.
std::string fileNamePart(const std::string& address) {
  std::string out = address;
  for (char& c : out) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    if (!keep) {
      c = '_';
    }
  }
  return out;
}

bool isOwnDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

}  // namespace

std::string runtimeDirectory() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg != '\0') {
    return xdg;
  }
  std::string perUser = "/run/user/" + std::to_string(getuid());
  if (isOwnDirectory(perUser)) {
    return perUser;
  }
  return "/run/lock";
}

BoardLock::BoardLock(const std::string& boardAddress, int boardPort)
    : path_(runtimeDirectory() + "/tastomat-board-" + fileNamePart(boardAddress) + "-" +
            std::to_string(boardPort) + ".lock") {}

BoardLock::~BoardLock() {
  release();
}

BoardLock::Try BoardLock::tryTake() {
  if (held_) {
    return Try::Held;
  }
  problem_.clear();
  if (fd_ < 0) {
    // Read-only is enough for flock, and lets another user lock a file in a
    // shared directory that this user created.
    fd_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      problem_ = std::strerror(errno);
      return Try::Unavailable;
    }
  }
  int result = 0;
  do {
    result = flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    held_ = true;
    return Try::Held;
  }
  if (errno == EWOULDBLOCK) {
    return Try::Busy;
  }
  problem_ = std::strerror(errno);
  close(fd_);
  fd_ = -1;
  return Try::Unavailable;
}

void BoardLock::release() {
  if (fd_ < 0) {
    return;
  }
  if (held_) {
    flock(fd_, LOCK_UN);
  }
  close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace tastomat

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
    : path_(runtimeDirectory() + "/tastomat-board-" + endpointNamePart(boardAddress) + "-" +
            std::to_string(boardPort) + ".lock") {}

BoardLock::~BoardLock() {
  release();
}

namespace {

// What a file that is not ours to lock is, for the log.
std::string foreignText(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    return "a symbolic link";
  }
  if (!S_ISREG(st.st_mode)) {
    return "not a regular file";
  }
  return "owned by user " + std::to_string(st.st_uid);
}

bool isOurs(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// Times the file may change hands under a taker before it gives up (each
// time a holder let go and removed it just then).
constexpr int takeAttempts = 3;

}  // namespace

BoardLock::Try BoardLock::open() {
  // No link is followed, and a FIFO planted there does not hold the open up.
  // Read-only is enough for flock.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd_ < 0) {
    const int error = errno;
    if (lstat(path_.c_str(), &st) == 0 && !isOurs(st)) {
      problem_ = foreignText(st);
      return Try::Foreign;
    }
    problem_ = std::strerror(error);
    return Try::Unavailable;
  }
  if (fstat(fd_, &st) != 0 || !isOurs(st)) {
    problem_ = foreignText(st);
    ::close(fd_);
    fd_ = -1;
    return Try::Foreign;
  }
  return Try::Held;
}

// Whether the open file is still the one the path names: a holder removes it
// when it lets go, and the next one makes a new one.
bool BoardLock::stillAtPath() const {
  struct stat open {};
  struct stat atPath {};
  return fstat(fd_, &open) == 0 && lstat(path_.c_str(), &atPath) == 0 &&
         open.st_dev == atPath.st_dev && open.st_ino == atPath.st_ino;
}

BoardLock::Try BoardLock::tryTake() {
  if (held_) {
    return Try::Held;
  }
  problem_.clear();
  for (int attempt = 0; attempt < takeAttempts; ++attempt) {
    if (fd_ < 0) {
      const Try opened = open();
      if (opened != Try::Held) {
        return opened;
      }
    }
    int result = 0;
    do {
      result = flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      if (errno == EWOULDBLOCK) {
        return Try::Busy;
      }
      problem_ = std::strerror(errno);
      ::close(fd_);
      fd_ = -1;
      return Try::Unavailable;
    }
    if (stillAtPath()) {
      held_ = true;
      return Try::Held;
    }
    ::close(fd_);  // a file its holder removed on letting go: the next one is at the path
    fd_ = -1;
  }
  return Try::Busy;  // it kept changing hands: look again later
}

void BoardLock::release() {
  if (fd_ < 0) {
    return;
  }
  if (held_) {
    // Removed while still held: whoever opened it meanwhile finds it gone
    // once it has the lock, and makes a new one.
    unlink(path_.c_str());
    flock(fd_, LOCK_UN);
  }
  ::close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace tastomat

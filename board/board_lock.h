// SPDX-License-Identifier: MIT
// BoardLock: one program at a time on the board, where no session bus decides it.
#pragma once

#include <string>

namespace tastomat {

// An exclusive flock(2) on a file named after the board's endpoint
// ("tastomat-board-<address>-<port>.lock") in $XDG_RUNTIME_DIR, else in
// /run/user/<uid> when that is ours, else in /run/lock. Every program that
// drives the board holds it while it does: the panel for its whole run, the
// companion command for its action. Released when destroyed (and by the
// system when the process ends, however it ends).
//
// /run/lock is shared by every user, so the file is taken only as a plain
// file of this user's own, opened without following a link, made readable by
// nobody else; a holder removes it when it lets go, so that no file of one
// user stays behind to keep another out.
class BoardLock {
 public:
  BoardLock(const std::string& boardAddress, int boardPort);
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;
  ~BoardLock();

  // Takes the lock if it is free; never waits. Unavailable: the file cannot
  // be made or locked at all (problem() says why): there is nobody to take
  // turns with through it. Foreign: what lies at the path is not a plain file
  // of this user (another user's file, a link, ...; problem() says which): its
  // maker may drive the board right now, and there is no taking turns with it.
  enum class Try { Held, Busy, Unavailable, Foreign };
  Try tryTake();
  bool held() const { return held_; }
  void release();
  // The file the lock is on.
  const std::string& path() const { return path_; }
  // Why the file could not be opened or locked (errno's text, or what the
  // file is); empty if it could.
  const std::string& problem() const { return problem_; }

 private:
  Try open();
  bool stillAtPath() const;

  std::string path_;
  std::string problem_;
  int fd_ = -1;
  bool held_ = false;
};

// A board's host name or address as part of a file's or an object's name:
// nothing that could leave a directory, open a namespace or need quoting.
inline std::string endpointNamePart(const std::string& address) {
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

// The directory for the lock (and where a session bus's socket would be):
// $XDG_RUNTIME_DIR, /run/user/<uid>, or /run/lock.
std::string runtimeDirectory();

}  // namespace tastomat

// SPDX-License-Identifier: MIT
// The log the tests read live: one line per command or event, with a monotonic time.
#include "sim/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace tastomat::sim {

std::int64_t monotonicUsec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds are cut to whole microseconds, not rounded: 2 s and 1'500'999 ns give 2'001'500.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::string escapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c >= 0x7F || c == '\\' || (i == 0 && c == '#')) {
      char hex[5];
      // A byte such as CR (0x0D) becomes the four characters \x0D; the buffer holds those four and
      // the NUL.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string commandLogText(const Frame& frame) {
  std::string text = escapeBytes(frame.text);
  if (frame.droppedBytes > 0) {
    // The marker for bytes past the cap comes before the terminator's text. With a cap of 1024, a
    // 1030-byte command adds "\...(+6 bytes)".
    text += "\\...(+" + std::to_string(frame.droppedBytes) + " bytes)";
  }
  switch (frame.terminator) {
    case Terminator::Board:
      // The board's own terminator adds nothing, so the log shows just the command text.
      break;
    case Terminator::CrLf:
      text += "\\x0D\\x0A";
      break;
    case Terminator::Lf:
      text += "\\x0A";
      break;
    case Terminator::None:
      text += "\\...(unterminated)";
      break;
  }
  return text;
}

EventLog::~EventLog() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool EventLog::open(const std::string& path) {
  // O_TRUNC starts the log empty, and O_APPEND puts every write at the end. If the open fails, fd_
  // stays below zero and write() logs nothing.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

void EventLog::write(std::int64_t usec, std::string_view text) {
  if (fd_ < 0) {
    return;
  }
  // The whole line is built first, so one write() call carries it in full.
  std::string line = std::to_string(usec);
  line += ' ';
  line += text;
  line += '\n';
  std::string_view rest = line;
  // A write may take only part of the line, so the loop sends the rest. It retries after EINTR and
  // gives up on another error or a zero return, dropping what is left.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace tastomat::sim

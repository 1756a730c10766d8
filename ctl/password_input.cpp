// SPDX-License-Identifier: MIT
// The password from a terminal (no echo) or from a pipe, one line.
#include "ctl/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "ctl/password_line.h"

namespace tastomat {
namespace {

constexpr std::string_view prompt = "Passwort: ";

// The terminal as it was, while its echo is off (for the signal handler).
termios savedTerminal{};
int terminalFd = -1;
volatile std::sig_atomic_t echoOff = 0;

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> readLine(int fd) {
  return passwordLine([fd]() -> std::optional<char> {
    char c = 0;
    ssize_t n = 0;
    do {
      n = read(fd, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? std::optional<char>(c) : std::nullopt;
  });
}

}  // namespace

void restoreTerminal() {
  if (echoOff != 0) {
    tcsetattr(terminalFd, TCSANOW, &savedTerminal);
    echoOff = 0;
  }
}

std::optional<std::string> readPassword(int fd, int promptFd) {
  if (isatty(fd) == 0) {
    return readLine(fd);
  }
  // The echo goes off before the prompt: nothing typed once asked is shown.
  termios quiet{};
  const bool canQuiet = tcgetattr(fd, &savedTerminal) == 0;
  if (canQuiet) {
    quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    terminalFd = fd;
    if (tcsetattr(fd, TCSANOW, &quiet) == 0) {
      echoOff = 1;
    }
  }
  writeAll(promptFd, prompt);
  std::optional<std::string> line = readLine(fd);
  const bool newLineShown = echoOff != 0;  // ECHONL echoed the line's end
  restoreTerminal();
  if (!newLineShown) {
    writeAll(promptFd, "\n");
  }
  return line;
}

}  // namespace tastomat

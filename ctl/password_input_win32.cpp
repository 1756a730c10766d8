// SPDX-License-Identifier: MIT
// The password on Windows: from the console without echo (UTF-16, so umlauts arrive whole), or the
// first line of a pipe or file (UTF-8).
#include <io.h>
#include <windows.h>

#include <atomic>
#include <string_view>

#include "ctl/password_input.h"
#include "ctl/password_line.h"
#include "platform/win32/system_text.h"

namespace tastomat {
namespace {

constexpr std::wstring_view prompt = L"Passwort: ";

// The console's input mode as it was, while its echo is off (for the stop handler).
HANDLE consoleIn = nullptr;
DWORD savedMode = 0;
std::atomic<bool> echoOff{false};

HANDLE handleOf(int fd) {
  // The C runtime gives the handle as an integer.
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
}

void show(HANDLE out, std::wstring_view text) {
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(out, &mode) != 0) {
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    const std::string utf8 = narrow(text);
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }
}

std::optional<std::string> lineFromConsole(HANDLE in) {
  std::wstring line;
  bool any = false;
  wchar_t c = 0;
  while (line.size() < longestPasswordLine) {
    DWORD read = 0;
    if (ReadConsoleW(in, &c, 1, &read, nullptr) == 0 || read == 0) {
      break;
    }
    any = true;
    if (c == L'\n') {
      break;
    }
    if (c != L'\r') {
      line += c;
    }
  }
  if (!any) {
    return std::nullopt;
  }
  return narrow(line);
}

std::optional<std::string> lineFromBytes(HANDLE in) {
  return passwordLine([in]() -> std::optional<char> {
    char c = 0;
    DWORD read = 0;
    if (ReadFile(in, &c, 1, &read, nullptr) == 0 || read == 0) {
      return std::nullopt;
    }
    return c;
  });
}

}  // namespace

void restoreTerminal() {
  if (echoOff.exchange(false)) {
    SetConsoleMode(consoleIn, savedMode);
  }
}

std::optional<std::string> readPassword(int fd, int promptFd) {
  const HANDLE in = handleOf(fd);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || GetConsoleMode(in, &mode) == 0) {
    return lineFromBytes(in);
  }
  // The echo goes off before the prompt: nothing typed once asked is shown.
  consoleIn = in;
  savedMode = mode;
  if (SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                             ENABLE_PROCESSED_INPUT) != 0) {
    echoOff = true;
  }
  const HANDLE out = handleOf(promptFd);
  show(out, prompt);
  std::optional<std::string> line = lineFromConsole(in);
  restoreTerminal();
  show(out, L"\n");  // the line's end was not echoed either
  return line;
}

}  // namespace tastomat

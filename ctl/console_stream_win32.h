// SPDX-License-Identifier: MIT
// A stream buffer for the companion's output on Windows: UTF-8 text shown whole on a console,
// written as the same UTF-8 bytes into a pipe or file.
#pragma once

#include <windows.h>

#include <streambuf>
#include <string>

namespace tastomat {

// On a console the text goes out as UTF-16 (WriteConsoleW), whatever the
// console's code page; redirected, the UTF-8 bytes go out unchanged. Written
// on every flush; a character split by a flush waits for its other bytes.
class Utf8ConsoleBuf final : public std::streambuf {
 public:
  explicit Utf8ConsoleBuf(HANDLE handle);
  ~Utf8ConsoleBuf() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  HANDLE handle_;
  bool console_;
  std::string pending_;
};

}  // namespace tastomat

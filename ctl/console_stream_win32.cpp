// SPDX-License-Identifier: MIT
// Utf8ConsoleBuf: UTF-8 to a console as UTF-16, to a pipe or file as bytes.
#include "ctl/console_stream_win32.h"

#include <algorithm>

#include "platform/win32/system_text.h"

namespace tastomat {
namespace {

// How many bytes at the end of text begin a UTF-8 character not yet whole.
std::size_t unfinishedTail(const std::string& text) {
  const std::size_t lookBack = std::min<std::size_t>(text.size(), 3);
  for (std::size_t back = 1; back <= lookBack; ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0U) != 0x80U) {
      // A lead byte: how long is its character?
      const std::size_t length = byte >= 0xF0U ? 4 : byte >= 0xE0U ? 3 : byte >= 0xC0U ? 2 : 1;
      return length > back ? back : 0;
    }
  }
  return 0;
}

}  // namespace

Utf8ConsoleBuf::Utf8ConsoleBuf(HANDLE handle) : handle_(handle) {
  DWORD mode = 0;
  console_ = GetConsoleMode(handle_, &mode) != 0;
}

Utf8ConsoleBuf::~Utf8ConsoleBuf() {
  sync();
}

Utf8ConsoleBuf::int_type Utf8ConsoleBuf::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    pending_ += traits_type::to_char_type(c);
  }
  return traits_type::not_eof(c);
}

std::streamsize Utf8ConsoleBuf::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  return n;
}

int Utf8ConsoleBuf::sync() {
  if (pending_.empty()) {
    return 0;
  }
  const std::size_t whole = console_ ? pending_.size() - unfinishedTail(pending_) : pending_.size();
  bool written = true;
  DWORD done = 0;
  if (console_) {
    const std::wstring wide = widen(pending_.substr(0, whole));
    written =
        WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr) != 0;
  } else {
    const char* data = pending_.data();
    std::size_t left = whole;
    while (left > 0 && written) {
      written = WriteFile(handle_, data, static_cast<DWORD>(left), &done, nullptr) != 0 && done > 0;
      data += done;
      left -= done;
    }
  }
  pending_.erase(0, whole);
  return written ? 0 : -1;
}

}  // namespace tastomat

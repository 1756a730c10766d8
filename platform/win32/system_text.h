// SPDX-License-Identifier: MIT
// Text to and from the Win32 API (UTF-8 here, UTF-16 there) and the system's own error messages.
#pragma once

#include <string>
#include <string_view>

namespace tastomat {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// Windows' message for a Win32 or Winsock error code (FormatMessageW, in the
// user's language), as UTF-8 without its line break and full stop, as
// strerror's texts are; empty when the system has none.
std::string systemMessage(unsigned long code);

}  // namespace tastomat

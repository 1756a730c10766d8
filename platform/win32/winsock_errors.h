// SPDX-License-Identifier: MIT
// Winsock's error numbers as errno's names, and Windows' own text for them.
#pragma once

#include <string>

namespace tastomat {

// errno's name for a Winsock error (WSAECONNREFUSED: ECONNREFUSED); a Winsock
// error without one stays as it is (its numbers, from 10000, are no errno's).
int errnoFromWinsock(int winsockError);
// Sets errno from WSAGetLastError() and returns -1, as a failed POSIX call does.
int failWithWinsockError();
// Windows' text (FormatMessageW, the user's language, as UTF-8) for an errno
// value from errnoFromWinsock, or the C runtime's for any other.
std::string winsockErrorText(int error);

}  // namespace tastomat

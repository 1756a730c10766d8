// SPDX-License-Identifier: MIT
// The password for the companion command: asked on a terminal, or the first line of a pipe.
#pragma once

#include <optional>
#include <string>

namespace tastomat {

// Reads one line from fd. On a terminal, "Passwort: " is asked on promptFd
// and the terminal does not echo what is typed (its settings are put back,
// also when a signal ends the program meanwhile, see restoreTerminal). A
// trailing CR (a file written on Windows) is dropped. None when nothing at
// all could be read (an empty input, a read error).
std::optional<std::string> readPassword(int fd, int promptFd);

// Puts the terminal's echo back if readPassword turned it off; safe in a
// signal handler.
void restoreTerminal();

}  // namespace tastomat

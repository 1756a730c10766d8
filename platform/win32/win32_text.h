// SPDX-License-Identifier: MIT
// Texts between the program (UTF-8, CR as the line break) and the Win32 API (UTF-16, CR LF).
#pragma once

#include <string>
#include <string_view>

// widen and narrow, which the screen's texts build on.
#include "platform/win32/system_text.h"

namespace tastomat {

// What a control shows: a CR (13) of the program starts a new line, which
// Windows writes as CR LF; a CR LF already there stays one break.
std::wstring toScreenText(std::string_view text);
// Back: every CR LF (and a lone LF) is the program's CR again.
std::string fromScreenText(std::wstring_view text);

// Buttons, check boxes and group frames take '&' as the mark of a keyboard
// mnemonic; the program's captions show it as it is.
std::wstring literalCaption(std::wstring_view screen);
std::wstring fromLiteralCaption(std::wstring_view caption);

}  // namespace tastomat

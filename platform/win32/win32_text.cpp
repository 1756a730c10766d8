// SPDX-License-Identifier: MIT
// Texts between the program (UTF-8, CR as the line break) and the Win32 API (UTF-16, CR LF).
#include "platform/win32/win32_text.h"

namespace tastomat {

// Widens to UTF-16, then writes each CR, lone LF and CR LF as one CR LF; "a\rb\r\nc" becomes
// "a\r\nb\r\nc", two breaks, not three.
std::wstring toScreenText(std::string_view text) {
  const std::wstring wide = widen(text);
  std::wstring screen;
  screen.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'\r') {
      screen += L"\r\n";
      if (i + 1 < wide.size() && wide[i + 1] == L'\n') {
        ++i;
      }
    } else if (wide[i] == L'\n') {
      screen += L"\r\n";
    } else {
      screen += wide[i];
    }
  }
  return screen;
}

std::string fromScreenText(std::wstring_view text) {
  std::wstring program;
  program.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR LF drops its CR here, and the LF left over becomes the program's CR below; a lone CR
    // stays a CR.
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
      ++i;
    }
    program += text[i] == L'\n' ? L'\r' : text[i];
  }
  return narrow(program);
}

// Doubles each '&' so the control shows it rather than underlining the next character;
// fromLiteralCaption undoes this.
std::wstring literalCaption(std::wstring_view screen) {
  std::wstring caption;
  caption.reserve(screen.size());
  for (const wchar_t c : screen) {
    caption += c;
    if (c == L'&') {
      caption += L'&';
    }
  }
  return caption;
}

std::wstring fromLiteralCaption(std::wstring_view caption) {
  std::wstring screen;
  screen.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    screen += caption[i];
    // A pair "&&" gives back one '&'; a single '&' stays as it is.
    if (caption[i] == L'&' && i + 1 < caption.size() && caption[i + 1] == L'&') {
      ++i;
    }
  }
  return screen;
}

}  // namespace tastomat

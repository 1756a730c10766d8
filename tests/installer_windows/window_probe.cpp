// SPDX-License-Identifier: MIT
// window_probe TITLE [SECONDS]: waits for a top-level window with exactly this title, prints its
// class and size, and asks it to close (WM_CLOSE). Exit 0 when it came, 1 when it did not.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t* argv[]) {
  if (argc < 2) {
    std::fputs("usage: window_probe TITLE [SECONDS]\n", stderr);
    return 2;
  }
  const std::wstring title = argv[1];
  const DWORD seconds = argc > 2 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : 30;
  const ULONGLONG until = GetTickCount64() + seconds * 1000ULL;
  while (GetTickCount64() < until) {
    const HWND window = FindWindowW(nullptr, title.c_str());
    if (window != nullptr && IsWindowVisible(window) != 0) {
      wchar_t className[128] = {};
      GetClassNameW(window, className, 128);
      RECT frame{};
      GetWindowRect(window, &frame);
      std::printf("found: class %ls, %ld x %ld\n", className, frame.right - frame.left,
                  frame.bottom - frame.top);
      std::fflush(stdout);
      PostMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    }
    Sleep(100);
  }
  std::fputs("window_probe: no such window\n", stderr);
  return 1;
}

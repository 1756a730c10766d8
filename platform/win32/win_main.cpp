// SPDX-License-Identifier: MIT
// Entry point of tastomat.exe: the program over the Win32 platform.
#include <windows.h>

#include "app/flow.h"
#include "platform/win32/win32_platform.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  tastomat::Win32Platform platform;
  return tastomat::runProgram(platform);
}

// SPDX-License-Identifier: MIT
// The main window as the user is meant to see it, written out once for the
// layout tests and the offscreen window tests.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tastomat::test {

struct ExpectedControl {
  int id;
  ControlKind kind;
  int x, y, w, h;
  std::string text;  // caption or initial text; empty for slider, spin box and image
  Align align;
  bool sunken;
  std::string tooltip;
};

// Every control with the built-in settings, in creation order. The logo has
// the size it is created with; it takes its picture's size once that is set.
std::vector<ExpectedControl> expectedMainWindow();

}  // namespace tastomat::test

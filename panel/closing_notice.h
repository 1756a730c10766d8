// SPDX-License-Identifier: MIT
// ClosingNotice: a close request made during an action is seen at once, though acted on after it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "panel/panel_settings.h"
#include "platform/platform.h"

namespace tastomat {

// What the title adds while the program waits for the action in progress.
inline constexpr std::string_view closingTitleSuffix = " – wird nach der laufenden Aktion beendet";

// The close request keeps its turn after the action in progress (a group at
// the longest press duration takes minutes), but the user must see that it
// was heard, or they click the close box again and again: the first time a
// close request waits during an action, the window's title says that the
// program ends after it, and every control of the main window is greyed.
class ClosingNotice {
 public:
  ClosingNotice() = default;
  ClosingNotice(Platform& platform, WindowId window, std::string title,
                const PanelSettings& settings)
      : platform_(&platform), window_(window), title_(std::move(title)), settings_(&settings) {}

  // Looks whether a close request waits, and shows so once.
  void update();
  bool shown() const { return shown_; }

 private:
  Platform* platform_ = nullptr;
  WindowId window_ = noWindow;
  std::string title_;  // the window's own
  const PanelSettings* settings_ = nullptr;
  bool shown_ = false;
};

}  // namespace tastomat

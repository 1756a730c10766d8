// SPDX-License-Identifier: MIT
// What the board link and the window titles take of the built-in PanelSettings.
#pragma once

#include <string>

#include "board/board_link.h"
#include "panel/panel_settings.h"

namespace tastomat {

// The board link gets the few values it needs: it knows nothing of the panel.
LinkSettings linkSettingsFrom(const PanelSettings& settings);

// Titles built from titleWord and versionText.
std::string connectionWindowTitle(const PanelSettings& settings);
std::string mainWindowTitle(const PanelSettings& settings);
std::string problemTitle(const PanelSettings& settings);

}  // namespace tastomat

// SPDX-License-Identifier: MIT
// The settings step: the built-in PanelSettings, the board link's values, the titles.
#pragma once

#include <string>

#include "board/board_link.h"
#include "panel/panel_settings.h"

namespace tastomat {

// The built-in values of a run.
PanelSettings fillSettings();

// The board link gets the few values it needs: it knows nothing of the panel.
LinkSettings linkSettingsFrom(const PanelSettings& settings);

// Titles built from titleWord and versionText.
std::string connectionWindowTitle(const PanelSettings& settings);
std::string mainWindowTitle(const PanelSettings& settings);
std::string problemTitle(const PanelSettings& settings);

}  // namespace tastomat

// SPDX-License-Identifier: MIT
// The settings step: the built-in values and what the link and the titles take of them.
#include "app/panel_settings.h"

namespace tastomat {

PanelSettings fillSettings() {
  return PanelSettings{};
}

LinkSettings linkSettingsFrom(const PanelSettings& settings) {
  LinkSettings link;
  link.address = settings.boardAddress;
  link.port = static_cast<std::uint16_t>(settings.boardPort);
  link.connectTimeoutMs = settings.connectTimeoutMs;
  link.replyTimeoutMs = settings.replyTimeoutMs;
  return link;
}

std::string connectionWindowTitle(const PanelSettings& settings) {
  return settings.titleWord + ": Meldung";
}

std::string mainWindowTitle(const PanelSettings& settings) {
  return settings.titleWord + " " + settings.versionText;
}

std::string problemTitle(const PanelSettings& settings) {
  return settings.titleWord + ": Problem";
}

}  // namespace tastomat

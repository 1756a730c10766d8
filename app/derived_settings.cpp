// SPDX-License-Identifier: MIT
// What the board link and the window titles take of the built-in values.
#include "app/derived_settings.h"

namespace tastomat {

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

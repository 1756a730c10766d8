// SPDX-License-Identifier: MIT
// The password dialog: one attempt, read only when "Anmelden" is clicked.
#include "app/login.h"

#include <sodium.h>

#include <string>

#include "app/texts.h"

namespace tastomat {

namespace {

// The password is not in the binary in clear, only its Argon2id hash with salt
// and cost. 7 MiB and 5 passes (one of the OWASP-listed equivalents of the
// 19 MiB, 2-pass minimum) take about 15 ms once per start and keep the
// program's peak memory well below its 60 MB budget; libsodium's default
// "interactive" cost of 64 MiB alone would exceed it.
constexpr char passwordHash[] =
    "$argon2id$v=19$m=7168,t=5,p=1$j5XY3zbmA2GjqElZv0iLxw$"
    "Si0f1cZ4wIUBn4oMMrcA+9JGD39s2v/+2JXH5XFP2Ho";

constexpr int loginPassMs = 500;

ControlSpec button(int id, int x, const char* caption, bool isDefault) {
  return {.id = id,
          .kind = ControlKind::PushButton,
          .x = x,
          .y = 40,
          .w = 60,
          .h = 20,
          .text = caption,
          .defaultButton = isDefault};
}

void buildDialog(Platform& platform, WindowId window) {
  platform.addControl(window, {.id = loginControl::passwordField,
                               .kind = ControlKind::PasswordField,
                               .x = 10,
                               .y = 10,
                               .w = 230,
                               .h = 20,
                               .sunken = true,
                               .accessibleName = "Passwort"});
  platform.addControl(window, button(loginControl::loginButton, 50, texts::loginButton, true));
  platform.addControl(window, button(loginControl::cancelButton, 140, texts::cancelButton, false));
  platform.setFocus(loginControl::passwordField);
}

}  // namespace

bool passwordMatches(std::string_view entered) {
  // Idempotent; a library that cannot start admits nobody.
  if (sodium_init() < 0) {
    return false;
  }
  // Recomputes the hash with the salt and cost stored in it and compares in
  // constant time.
  return crypto_pwhash_str_verify(passwordHash, entered.data(), entered.size()) == 0;
}

bool runLogin(Platform& platform) {
  const WindowId window = platform.openWindow(250, 70, texts::loginTitle, FrameKind::SystemMenu);
  if (window == noWindow) {
    // Without the dialog nobody could ever log in; waiting would hang for good.
    return false;
  }
  buildDialog(platform, window);

  std::string entered;
  while (true) {
    const Event event = platform.waitEvent(loginPassMs);
    if (event.kind == EventKind::CloseRequest) {
      platform.closeWindow(window);
      return false;
    }
    if (event.kind == EventKind::Control) {
      if (event.controlId == loginControl::cancelButton) {
        platform.closeWindow(window);
        return false;
      }
      if (event.controlId == loginControl::loginButton) {
        entered = platform.text(loginControl::passwordField);
      }
    }
    if (!entered.empty()) {
      break;
    }
  }

  if (!passwordMatches(entered)) {
    platform.messageBox(texts::boardProblemTitle, texts::wrongPassword);
    platform.closeWindow(window);
    return false;
  }
  platform.closeWindow(window);
  return true;
}

}  // namespace tastomat

// SPDX-License-Identifier: MIT
// What the companion command prints: the inputs as lines or as JSON, and its own texts.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tastomat {

namespace ctlTexts {
inline constexpr std::string_view noAnswerSwitch =
    "Das Bedienfeld hat die Anfrage angenommen, aber nicht beantwortet. Die Aktion wurde "
    "möglicherweise ausgeführt.";
inline constexpr std::string_view noAnswerInputs =
    "Das Bedienfeld hat die Anfrage angenommen, aber nicht beantwortet. Die Eingänge konnten "
    "nicht gelesen werden.";
// The command ends: a key its last try could not let go of stays down until
// the next program's start lets go of every key.
inline constexpr std::string_view keyLeftHeld =
    "Die Taste ist möglicherweise noch gedrückt: Das Board war nicht erreichbar, um sie "
    "loszulassen. Sie wird beim nächsten Start von tastomat oder tastomat-ctl losgelassen.";
// The lock cannot be made where it belongs: the command goes on without it
// (on a session bus its name still keeps the user's programs apart). Followed
// by the file and why.
inline constexpr std::string_view lockUnavailable =
    "Die Sperrdatei kann nicht benutzt werden, tastomat-ctl arbeitet ohne sie weiter: ";
}  // namespace ctlTexts

// The four inputs as the panel shows them (analog 1, analog 2, digital 1,
// digital 2; "--.--" and "---" where there is no reading), one line each:
// "Analogeingang 1: 2,50 V", "Digitaleingang 1: OFFEN".
std::string inputsLines(const std::array<std::string, 4>& shown);

// The same as one JSON line: {"analog":[2.5,4.99],"digital":["OFFEN","GESCHLOSSEN"]},
// null for no reading.
std::string inputsJson(const std::array<std::string, 4>& shown);

}  // namespace tastomat

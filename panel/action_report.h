// SPDX-License-Identifier: MIT
// What the user is told when the board link breaks during an action: what was done, what not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "panel/layout.h"

namespace tastomat {

// The building blocks of the texts; a CR starts a new line in a message box.
namespace reportTexts {
inline constexpr std::string_view linkBroken =
    "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen.";
// The board answered, but refused a command or answered it wrongly: the link is fine.
inline constexpr std::string_view unconfirmed =
    "Das AVR-NET-IO-Board hat einen Befehl nicht bestätigt.";
// A group ended early by a request to stop (Ctrl+C, SIGTERM): the link is fine.
inline constexpr std::string_view stopped = "Die Aktion wurde abgebrochen.";
// Only where nothing at all was done for the user's action.
inline constexpr std::string_view notDone = "Die Aktion wurde nicht ausgeführt!";
inline constexpr std::string_view actionPrefix = "Aktion: ";
inline constexpr std::string_view queryName = "Eingangsabfrage";
// "<device names> wurde(n) <fate>."
inline constexpr std::string_view wasOne = " wurde ";
inline constexpr std::string_view wasMany = " wurden ";
inline constexpr std::string_view switchedOn = "eingeschaltet.";
inline constexpr std::string_view switchedOff = "ausgeschaltet.";
inline constexpr std::string_view maybe = "möglicherweise ";
inline constexpr std::string_view notSwitched = "nicht geschaltet.";
// Joining the names: "Device 01, Device 02 und Device 04", "Device 01 bis Device 08".
inline constexpr std::string_view listComma = ", ";
inline constexpr std::string_view listAnd = " und ";
inline constexpr std::string_view rangeTo = " bis ";
inline constexpr std::string_view keyHeld =
    "Die Taste wird losgelassen, sobald das Board wieder erreichbar ist.";
inline constexpr std::string_view keyReleased = "Die Taste ist wieder losgelassen.";
inline constexpr std::string_view inputsUnread = "Die Eingänge konnten nicht gelesen werden.";
// The automatic query: nobody asked, so no action failed; the inputs just stay unknown.
// A query that read some of the inputs, then lost the board.
inline constexpr std::string_view inputsPartlyRead =
    "Die Eingänge konnten nicht alle gelesen werden.";
inline constexpr std::string_view automaticInputsUnread =
    "Die Eingänge können nicht gelesen werden.";
inline constexpr std::string_view newLine = "\r";
}  // namespace reportTexts

enum class SocketFate { Switched, MayHaveSwitched, NotSwitched };

struct PressFate {
  int device;
  SocketKey key;
  SocketFate fate;
};

struct ActionReport {
  // The action's name as the user knows it: "Device 06 EIN",
  // "Fernsteuerung 1 'Alle Steckdosen EIN'", "Eingangsabfrage".
  std::string action;
  // The automatic query (timer or start-up): nobody clicked.
  bool automatic = false;
  // Every press the action meant to make, in order (empty for a query).
  std::vector<PressFate> presses{};
  // The input query (its own, or the one after a press or group) failed: the
  // inputs show no reading.
  bool inputsUnread = false;
  // Of a query that failed: some inputs were read before the board was lost
  // (they show their values, the others no reading).
  bool someInputsRead = false;
  // A key may still be down: it is let go as soon as the board is back (false:
  // it has been let go again, or none was down). Told with presses only: a
  // query presses no key.
  bool keyMayBeHeld = false;
  // The action ended early because the program was asked to stop, not because
  // the link broke.
  bool stopped = false;
  // The board refused a command or answered it wrongly (NAK, junk): it is
  // there, but did not confirm what was asked.
  bool unconfirmed = false;
  // What is said of a key that may be held: the panel lets go of it as soon
  // as the board is back; a program that ends says what it can.
  std::string_view keyHeldText = reportTexts::keyHeld;
};

// The name of the action of a control of the main window ("Device 06 EIN", the
// group button's caption, "Eingangsabfrage"); empty for a control without a
// board action.
std::string actionName(int controlId);

// The message box text for an action that did not fully succeed.
std::string failureMessage(const ActionReport& report);

}  // namespace tastomat

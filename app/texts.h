// SPDX-License-Identifier: MIT
// The application shell's fixed user-visible texts (a CR, code 13, starts a line).
#pragma once

#include "panel/problem_boxes.h"

namespace tastomat::texts {

// Start-up boxes share the title of the link's problem boxes, so board trouble from either place
// shows under one title.
inline constexpr const char* boardProblemTitle = linkTexts::problemTitle;

inline constexpr const char* loginTitle = "AVR-NET-IO: Passwortabfrage";
inline constexpr const char* loginButton = "Anmelden";
inline constexpr const char* cancelButton = "Abbrechen";
// Each CR starts a line, so the pair leaves an empty line between the two sentences.
inline constexpr const char* wrongPassword =
    "Es wurde ein falsches Passwort eingegeben!   \r\r Ein Neustart des Programms ist "
    "erforderlich!";

inline constexpr const char* boardNotFound = "Das AVR-NET-IO-Board kann nicht gefunden werden!";
inline constexpr const char* boardBusy =
    "Das AVR-NET-IO-Board wird gerade von einem anderen Programm benutzt!";
inline constexpr const char* mainWindowFailed = "Das Programmfenster kann nicht geöffnet werden!";

inline constexpr const char* connectingIntro = "Verbindungsaufbau zum AVR-NET-IO-Board...";
// Address and port prefixes: the connection text appends the board's address and its port number
// to them.
inline constexpr const char* connectingAddress = "IP/DNS: ";
inline constexpr const char* connectingPort = "Port: ";

}  // namespace tastomat::texts

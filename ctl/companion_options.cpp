// SPDX-License-Identifier: MIT
// The companion command's arguments, read with getopt_long.
#include "ctl/companion_options.h"

#include <getopt.h>

#include <array>
#include <optional>

namespace tastomat {
namespace {

// The long-only options take values from 1000 up, so they cannot collide with a short option
// character such as 'h'. Json and Version follow as 1001 and 1002.
enum Option : int { Help = 'h', PressMs = 1000, Json, Version };

// getopt_long needs the all-null entry to find the end of the table.
constexpr std::array<option, 5> longOptions{{
    {"press-ms", required_argument, nullptr, PressMs},
    {"json", no_argument, nullptr, Json},
    {"help", no_argument, nullptr, Help},
    {"version", no_argument, nullptr, Version},
    {nullptr, 0, nullptr, 0},
}};

// A Usage result carries only its problem text. Its request and flags keep their defaults, and the
// caller prints the text with a pointer to --help.
CompanionOptions usage(std::string problem) {
  CompanionOptions options;
  options.mode = CompanionOptions::Mode::Usage;
  options.problem = std::move(problem);
  return options;
}

// The range appears in both the press-ms error and the help. For example, a minimum of 50 and a
// maximum of 2000 give "50 und 2000".
std::string rangeText(const PanelSettings& settings) {
  return std::to_string(settings.pressDurationMin) + " und " +
         std::to_string(settings.pressDurationMax);
}

// The words after the options: the command and its numbers.
CompanionOptions commandOf(const std::vector<std::string>& words) {
  CompanionOptions options;
  // Run is set up front, so a command that parses returns these options. Every error returns a
  // fresh usage result instead, which drops what was filled in so far.
  options.mode = CompanionOptions::Mode::Run;
  BoardRequest& request = options.request;
  if (words.empty()) {
    return usage("Kein Befehl angegeben.");
  }
  const std::string& command = words[0];
  std::size_t wanted = 0;
  if (command == "on" || command == "off") {
    request.verb = command == "on" ? RequestVerb::On : RequestVerb::Off;
    if (words.size() < 2) {
      return usage("Nach '" + command + "' fehlt das Gerät (1 bis 8).");
    }
    const std::optional<int> device = wholeNumberOf(words[1]);
    // The accepted range comes from requestableDevices, while the message text names 1 to 8.
    if (!device || *device < 1 || *device > requestableDevices) {
      return usage("Das Gerät muss eine Zahl von 1 bis 8 sein, nicht '" + words[1] + "'.");
    }
    request.target = *device;
    wanted = 2;
  } else if (command == "group") {
    if (words.size() < 3) {
      return usage("Nach 'group' folgen die Fernsteuerung (1, 2 oder all) und on oder off.");
    }
    const std::optional<int> remote = wholeNumberOf(words[1]);
    // The word "all" is tested before the number, so it picks allRemotes whatever wholeNumberOf
    // made of it.
    if (words[1] == "all") {
      request.target = allRemotes;
    } else if (remote && *remote >= 1 && *remote <= requestableRemotes) {
      request.target = *remote;
    } else {
      return usage("Die Fernsteuerung muss 1, 2 oder all sein, nicht '" + words[1] + "'.");
    }
    if (words[2] != "on" && words[2] != "off") {
      return usage("Nach 'group " + words[1] + "' folgt on oder off, nicht '" + words[2] + "'.");
    }
    request.verb = words[2] == "on" ? RequestVerb::GroupOn : RequestVerb::GroupOff;
    wanted = 3;
  } else if (command == "inputs") {
    request.verb = RequestVerb::Inputs;
    wanted = 1;
  } else {
    return usage("Unbekannter Befehl '" + command + "'.");
  }
  // wanted is the number of words the command uses. For "on 3 5", wanted is 2 and there are 3
  // words, so the first extra word, '5', is named.
  if (words.size() > wanted) {
    return usage("Eine Angabe zu viel: '" + words[wanted] + "'.");
  }
  return options;
}

}  // namespace

CompanionOptions parseCompanionOptions(const std::vector<std::string>& args,
                                       const PanelSettings& settings) {
  // getopt_long wants argv as C strings it may reorder; it gets copies.
  std::vector<std::string> copies;
  // reserve keeps copies from reallocating. argv holds pointers into these strings, and a move on
  // reallocation (short strings live inside the object) would leave those pointers dangling.
  copies.reserve(args.size() + 1);
  // getopt_long starts scanning at index 1, so argv[0] must hold a program name.
  copies.emplace_back("tastomat-ctl");
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& arg : copies) {
    argv.push_back(arg.data());
  }
  // argv ends in a null pointer as a C argv does; argc counts only the words before it.
  argv.push_back(nullptr);

  std::optional<std::string> pressMs;
  bool json = false;
  bool help = false;
  bool version = false;
  // With glibc, optind 0 forces a full reinitialisation of the scanner. This matters for a second
  // call, after which 1 would resume stale internal state.
  optind = 0;  // a fresh scan, also when called again
  opterr = 0;  // its messages are ours, in German
  const int argc = static_cast<int>(argv.size()) - 1;
  for (;;) {
    // The leading ':' in the option string makes a missing value return ':' instead of '?', so the
    // two errors get different messages.
    const int option = getopt_long(argc, argv.data(), ":h", longOptions.data(), nullptr);
    if (option == -1) {
      break;
    }
    switch (option) {
      case PressMs:
        pressMs = optarg;
        break;
      case Json:
        json = true;
        break;
      case Help:
        help = true;
        break;
      case Version:
        version = true;
        break;
      case ':':
        // After the scan has passed the option that lacks its value, optind - 1 points at that
        // option's word, for example "--press-ms" given last.
        return usage("Nach '" + std::string(argv[static_cast<std::size_t>(optind) - 1]) +
                     "' fehlt ein Wert.");
      default:
        return usage("Unbekannte Option '" +
                     std::string(argv[static_cast<std::size_t>(optind) - 1]) + "'.");
    }
  }
  // Help wins over version, and both win over the command words, which are not checked at all in
  // that case.
  if (help || version) {
    CompanionOptions options;
    options.mode = help ? CompanionOptions::Mode::Help : CompanionOptions::Mode::Version;
    return options;
  }

  // getopt_long has moved the words behind the options.
  CompanionOptions options = commandOf({argv.begin() + optind, argv.end() - 1});
  // A usage error from the command words is reported before any press-ms or json check.
  if (options.mode != CompanionOptions::Mode::Run) {
    return options;
  }
  // The default press duration is set for every command, including inputs, and an accepted
  // --press-ms replaces it.
  options.request.pressDurationMs = settings.pressDurationInitial;
  if (pressMs) {
    const std::optional<int> ms = wholeNumberOf(*pressMs);
    // A value that is not a whole number, or lies outside the settings' bounds, is refused with
    // the original text quoted. Nothing is clamped.
    if (!ms || *ms < settings.pressDurationMin || *ms > settings.pressDurationMax) {
      return usage("Die Tastendruckdauer muss zwischen " + rangeText(settings) +
                   " ms liegen, nicht '" + *pressMs + "'.");
    }
    options.request.pressDurationMs = *ms;
  }
  // --json with on, off or group is refused. Because this check comes after the command check, a
  // bad command is the error reported first.
  if (json && options.request.verb != RequestVerb::Inputs) {
    return usage("--json gilt nur für inputs.");
  }
  options.json = json;
  return options;
}

// The help embeds the settings' press range and default, so it matches what parseCompanionOptions
// accepts.
std::string companionHelp(const PanelSettings& settings) {
  const std::string press = std::to_string(settings.pressDurationInitial);
  return "Aufruf: tastomat-ctl BEFEHL [OPTIONEN]\n"
         "Schaltet eine Funksteckdose über das AVR-NET-IO-Board oder liest seine Eingänge,\n"
         "wie ein Klick im Bedienfeld tastomat. Das Passwort wird am Terminal abgefragt,\n"
         "sonst aus der ersten Zeile der Standardeingabe gelesen.\n"
         "\n"
         "Befehle:\n"
         "  on N               Device N EIN (N von 1 bis 8)\n"
         "  off N              Device N AUS\n"
         "  group R on|off     'Alle Steckdosen EIN'/'AUS' der Fernsteuerung R (1, 2 oder all)\n"
         "  inputs             die analogen und digitalen Eingänge lesen und ausgeben\n"
         "\n"
         "Optionen:\n"
         "  --press-ms MS      wie lange eine Taste gedrückt wird, " +
         rangeText(settings) + " ms (Vorgabe " + press +
         ")\n"
         "  --json             die Eingänge als eine JSON-Zeile (mit inputs)\n"
         "  -h, --help         diese Hilfe\n"
         "  --version          die Version\n"
         "\n"
         "Läuft das Bedienfeld, führt es den Befehl aus; sonst tut es tastomat-ctl selbst.\n"
         "Strg+C oder SIGTERM beenden nach dem laufenden Tastendruck; ein zweites Strg+C\n"
         "bricht auch ihn ab und lässt die Taste los. Der Exit-Code sagt, was geschah.\n"
         "\n"
         "Exit-Codes:\n"
         "  0  ausgeführt (die Steckdosen geschaltet, die Eingänge gelesen)\n"
         "  1  nicht ausgeführt (nichts geschaltet), Eingänge nicht alle gelesen, oder das\n"
         "     Board blieb von einem anderen Programm belegt\n"
         "  2  falscher Aufruf\n"
         "  3  möglicherweise geschaltet: eine Taste wurde vielleicht gedrückt\n"
         "  4  das Board ist nicht erreichbar: nichts wurde gesendet\n"
         "  5  falsches Passwort: nichts wurde gesendet\n";
}

}  // namespace tastomat

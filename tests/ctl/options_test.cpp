// SPDX-License-Identifier: MIT
// The command's words and options, as a table: what each asks for, or why it is refused.
#include <gtest/gtest.h>

#include "ctl/companion_options.h"

namespace tastomat {
namespace {

using Mode = CompanionOptions::Mode;

struct Case {
  std::vector<std::string> args;
  Mode mode;
  RequestVerb verb = RequestVerb::Inputs;
  int target = 0;
  int pressMs = 1250;
  bool json = false;
  // Checked with find, so any part of the usage message is enough; the empty default would match
  // every message, and each Usage row below gives its own part.
  std::string problem = {};  // a part of the usage message
};

// Rows leave trailing members at their defaults: {{"on", "6"}, Mode::Run, RequestVerb::On, 6}
// expects a 1250 ms press and no JSON.
TEST(CompanionOptions, EachCommandLineAsksForItsActionOrIsRefused) {
  // The rows pin down the parser's rules. Options may stand before the command, and
  // "--press-ms=5000" is accepted. The press length is refused below 250 and above 5000, so 249
  // and 5001 fail. A help option gives Help even when the other words are invalid, as in "on 99
  // --help".
  const std::vector<Case> cases{
      {{"on", "6"}, Mode::Run, RequestVerb::On, 6},
      {{"off", "1"}, Mode::Run, RequestVerb::Off, 1},
      {{"on", "8", "--press-ms", "250"}, Mode::Run, RequestVerb::On, 8, 250},
      {{"--press-ms=5000", "off", "3"}, Mode::Run, RequestVerb::Off, 3, 5000},
      {{"group", "1", "on"}, Mode::Run, RequestVerb::GroupOn, 1},
      {{"group", "2", "off", "--press-ms", "1000"}, Mode::Run, RequestVerb::GroupOff, 2, 1000},
      {{"group", "all", "on"}, Mode::Run, RequestVerb::GroupOn, allRemotes},
      {{"inputs"}, Mode::Run, RequestVerb::Inputs, 0},
      {{"--json", "inputs"}, Mode::Run, RequestVerb::Inputs, 0, 1250, true},
      {{"-h"}, Mode::Help},
      {{"on", "6", "--help"}, Mode::Help},
      {{"on", "99", "--help"}, Mode::Help},
      {{"--version"}, Mode::Version},
      {{}, Mode::Usage, {}, 0, 1250, false, "Kein Befehl"},
      {{"toggle", "6"}, Mode::Usage, {}, 0, 1250, false, "Unbekannter Befehl 'toggle'"},
      {{"ON", "6"}, Mode::Usage, {}, 0, 1250, false, "Unbekannter Befehl 'ON'"},
      {{"on"}, Mode::Usage, {}, 0, 1250, false, "fehlt das Gerät"},
      {{"on", "0"}, Mode::Usage, {}, 0, 1250, false, "von 1 bis 8"},
      {{"on", "9"}, Mode::Usage, {}, 0, 1250, false, "nicht '9'"},
      {{"off", "6x"}, Mode::Usage, {}, 0, 1250, false, "nicht '6x'"},
      {{"on", " 6"}, Mode::Usage, {}, 0, 1250, false, "von 1 bis 8"},
      {{"on", "6", "7"}, Mode::Usage, {}, 0, 1250, false, "zu viel: '7'"},
      {{"group", "3", "on"}, Mode::Usage, {}, 0, 1250, false, "1, 2 oder all"},
      {{"group", "0", "on"}, Mode::Usage, {}, 0, 1250, false, "1, 2 oder all"},
      {{"group", "1"}, Mode::Usage, {}, 0, 1250, false, "Nach 'group'"},
      {{"group", "1", "up"}, Mode::Usage, {}, 0, 1250, false, "on oder off, nicht 'up'"},
      {{"inputs", "now"}, Mode::Usage, {}, 0, 1250, false, "zu viel: 'now'"},
      {{"on", "6", "--press-ms", "249"}, Mode::Usage, {}, 0, 1250, false, "250 und 5000"},
      {{"on", "6", "--press-ms", "5001"}, Mode::Usage, {}, 0, 1250, false, "nicht '5001'"},
      {{"on", "6", "--press-ms", "1e3"}, Mode::Usage, {}, 0, 1250, false, "nicht '1e3'"},
      {{"on", "6", "--press-ms"}, Mode::Usage, {}, 0, 1250, false, "fehlt ein Wert"},
      {{"on", "6", "--json"}, Mode::Usage, {}, 0, 1250, false, "nur für inputs"},
      {{"on", "6", "--force"}, Mode::Usage, {}, 0, 1250, false, "Unbekannte Option '--force'"},
  };
  const PanelSettings settings;
  for (const Case& c : cases) {
    // The trace joins the words, each followed by a space, so a failure names its row, e.g.
    // "tastomat-ctl on 6 ".
    std::string line;
    for (const std::string& arg : c.args) {
      line += arg + " ";
    }
    SCOPED_TRACE("tastomat-ctl " + line);
    const CompanionOptions options = parseCompanionOptions(c.args, settings);
    // ASSERT returns from the whole test, so a wrong mode also skips the rows after it; the
    // parser's problem text is printed to show why.
    ASSERT_EQ(options.mode, c.mode) << options.problem;
    if (c.mode == Mode::Usage) {
      EXPECT_NE(options.problem.find(c.problem), std::string::npos) << options.problem;
      continue;
    }
    // Help and Version rows carry no request, so only their mode is compared.
    if (c.mode != Mode::Run) {
      continue;
    }
    EXPECT_EQ(options.request.verb, c.verb);
    EXPECT_EQ(options.request.target, c.target);
    EXPECT_EQ(options.request.pressDurationMs, c.pressMs);
    EXPECT_EQ(options.json, c.json);
  }
}

TEST(CompanionOptions, TheHelpNamesEveryCommandAndExitCode) {
  const std::string help = companionHelp(PanelSettings{});
  // Each part only has to appear somewhere in the help. The exit codes are looked for as a digit
  // with two spaces on each side, e.g. "  3  ", so a digit inside other text does not count.
  for (const char* part : {"on N", "off N", "group R on|off", "inputs", "--press-ms MS",
                           "250 und 5000 ms (Vorgabe 1250)", "--json", "--version", "  0  ",
                           "  1  ", "  2  ", "  3  ", "  4  ", "  5  ", "Strg+C"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace tastomat

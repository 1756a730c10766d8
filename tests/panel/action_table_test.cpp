// SPDX-License-Identifier: MIT
// dispatch over a recording platform and a loopback board: the click, the
// setport commands, the buttons around each press, the pauses, the queries,
// and what the user is told when the board cannot be reached.
#include "panel/action_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board/link_loop.h"
#include "panel/board_request.h"
#include "tests/panel/ack_board.h"
#include "tests/scripted/scripted_platform.h"
#include "tests/support/loopback_port.h"

namespace tastomat {
namespace {

using test::Timeline;

// Writes the calls that matter for the order of an action into the timeline.
class TimelinePlatform : public test::ScriptedPlatform {
 public:
  explicit TimelinePlatform(Timeline& timeline) : timeline_(timeline) {}
  void setEnabled(int controlId, bool enabled) override {
    ScriptedPlatform::setEnabled(controlId, enabled);
    timeline_.add(calls.back());
    if (enabled && onEnabled) {
      onEnabled(controlId);
    }
  }
  // Runs when a control is enabled again (a press has ended).
  std::function<void(int)> onEnabled;
  void waitDuringAction() override {
    ScriptedPlatform::waitDuringAction();
    if (duringAction) {
      duringAction();
    }
  }
  // Runs after each wait while an action runs.
  std::function<void()> duringAction;
  void playSound(int number) override {
    ScriptedPlatform::playSound(number);
    timeline_.add(calls.back());
  }
  void openUrl(const std::string& url) override {
    ScriptedPlatform::openUrl(url);
    timeline_.add(calls.back());
  }
  void answerCall(std::uint64_t callId, const CallAnswer& answer) override {
    answers.emplace_back(callId, answer);
    timeline_.add("answer " + std::to_string(callId));
  }
  std::vector<std::pair<std::uint64_t, CallAnswer>> answers;

 private:
  Timeline& timeline_;
};

std::vector<std::string> setports(const std::string& arguments) {
  std::vector<std::string> out;
  std::istringstream in(arguments);
  for (std::string a; in >> a;) {
    out.push_back("setport " + a);
  }
  return out;
}

const std::vector<std::string> queryCommands = {"GETADC 1", "GETADC 2", "GETPORT 1", "GETPORT 2"};

// One press as the timeline shows it: the button greyed around its commands.
std::vector<std::string> pressOf(int button, const std::string& arguments) {
  std::vector<std::string> out{"setEnabled " + std::to_string(button) + " 0"};
  const auto commands = setports(arguments);
  out.insert(out.end(), commands.begin(), commands.end());
  out.push_back("setEnabled " + std::to_string(button) + " 1");
  return out;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

class Dispatch : public ::testing::Test {
 protected:
  Dispatch()
      : board(timeline),
        platform(timeline),
        link(LinkSettings{"127.0.0.1", board.port(), 2000, 3000}) {
    runLinkAction(link, {});
  }

  void SetUp() override { ASSERT_TRUE(link.isConnected()) << "no connection to the test board"; }

  void run(int controlId) {
    // Each run is a click of its own, made after any box before it.
    ActionContext context{platform, link,  display,         settings, boxes,
                          closing,  click, pressDurationMs, ++serial};
    dispatch(controlId, context);
    timeline.add("returned");
  }

  // A call of another program, made just now unless said otherwise.
  CallAnswer call(std::string method, std::vector<std::string> args,
                  std::int64_t arrivedAtNs = monotonicNowNs()) {
    ActionContext context{platform, link,  display,         settings, boxes,
                          closing,  click, pressDurationMs, ++serial};
    platform.answers.clear();
    carryOutCall(RemoteCall{serial, std::move(method), std::move(args), arrivedAtNs}, context);
    EXPECT_EQ(platform.answers.size(), 1u) << "one answer per call";
    EXPECT_EQ(platform.answers.front().first, serial);
    return platform.answers.front().second;
  }

  void runAutomaticQuery() {
    ActionContext context{platform, link,    display, settings,
                          boxes,    closing, click,   pressDurationMs};
    automaticQuery(context);
  }

  // The board's address now names a port where nobody listens.
  void unplugBoard() {
    link.close();
    link = BoardLink(LinkSettings{
        "127.0.0.1", static_cast<std::uint16_t>(test::unusedLoopbackPort()), 2000, 3000});
  }

  // The timeline without the "returned" marks.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const std::string& text : timeline.texts()) {
      if (text != "returned") {
        out.push_back(text);
      }
    }
    return out;
  }

  Timeline timeline;
  test::AckBoard board;
  TimelinePlatform platform;
  BoardLink link;
  InputDisplay display;
  PanelSettings settings;
  ProblemBoxes boxes;
  ClosingNotice closing;
  ClickSound click{true, true};
  int pressDurationMs = 20;
  std::uint64_t serial = 0;
};

TEST_F(Dispatch, Device06OnClicksPressesAndQueries) {
  run(56);
  std::vector<std::string> expected{"playSound 0"};
  append(expected, pressOf(56, "7.1 8.0 1.1 4.1 4.0 1.0 7.0 8.0"));
  append(expected, queryCommands);
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(board.leftover(), "");
  // The query wrote its displays after the press; the board was reached.
  EXPECT_EQ(platform.callsStartingWith("setText 36").size(), 1u);
  EXPECT_TRUE(platform.callsStartingWith("messageBox").empty());
}

// Every single-key entry: its own button, then the commands of its remote
// control (7.0 / 7.1), row (1 EIN / 2 AUS) and channel output (3..6).
TEST_F(Dispatch, EverySingleKeyEntry) {
  const std::vector<std::pair<int, std::string>> cases = {
      {47, "7.0 8.0 1.1 3.1 3.0 1.0 7.0 8.0"}, {48, "7.0 8.0 1.1 4.1 4.0 1.0 7.0 8.0"},
      {49, "7.0 8.0 1.1 5.1 5.0 1.0 7.0 8.0"}, {50, "7.0 8.0 1.1 6.1 6.0 1.0 7.0 8.0"},
      {51, "7.0 8.0 2.1 3.1 3.0 2.0 7.0 8.0"}, {52, "7.0 8.0 2.1 4.1 4.0 2.0 7.0 8.0"},
      {53, "7.0 8.0 2.1 5.1 5.0 2.0 7.0 8.0"}, {54, "7.0 8.0 2.1 6.1 6.0 2.0 7.0 8.0"},
      {55, "7.1 8.0 1.1 3.1 3.0 1.0 7.0 8.0"}, {56, "7.1 8.0 1.1 4.1 4.0 1.0 7.0 8.0"},
      {57, "7.1 8.0 1.1 5.1 5.0 1.0 7.0 8.0"}, {58, "7.1 8.0 1.1 6.1 6.0 1.0 7.0 8.0"},
      {59, "7.1 8.0 2.1 3.1 3.0 2.0 7.0 8.0"}, {60, "7.1 8.0 2.1 4.1 4.0 2.0 7.0 8.0"},
      {61, "7.1 8.0 2.1 5.1 5.0 2.0 7.0 8.0"}, {62, "7.1 8.0 2.1 6.1 6.0 2.0 7.0 8.0"},
  };
  pressDurationMs = 0;
  for (const auto& [id, arguments] : cases) {
    timeline.clear();
    run(id);
    std::vector<std::string> expected{"playSound 0"};
    append(expected, pressOf(id, arguments));
    append(expected, queryCommands);
    EXPECT_EQ(events(), expected) << "control " << id;
  }
}

struct GroupCase {
  int id;
  std::vector<std::pair<int, std::string>> presses;
  bool query;
};

const std::vector<GroupCase> groupCases = {
    {79,
     {{47, "7.0 8.0 1.1 3.1 3.0 1.0 7.0 8.0"},
      {48, "7.0 8.0 1.1 4.1 4.0 1.0 7.0 8.0"},
      {49, "7.0 8.0 1.1 5.1 5.0 1.0 7.0 8.0"},
      {50, "7.0 8.0 1.1 6.1 6.0 1.0 7.0 8.0"}},
     true},
    {80,
     {{55, "7.1 8.0 1.1 3.1 3.0 1.0 7.0 8.0"},
      {56, "7.1 8.0 1.1 4.1 4.0 1.0 7.0 8.0"},
      {57, "7.1 8.0 1.1 5.1 5.0 1.0 7.0 8.0"},
      {58, "7.1 8.0 1.1 6.1 6.0 1.0 7.0 8.0"}},
     true},
    {83,
     {{51, "7.0 8.0 2.1 3.1 3.0 2.0 7.0 8.0"},
      {52, "7.0 8.0 2.1 4.1 4.0 2.0 7.0 8.0"},
      {53, "7.0 8.0 2.1 5.1 5.0 2.0 7.0 8.0"},
      {54, "7.0 8.0 2.1 6.1 6.0 2.0 7.0 8.0"}},
     true},
    {84,
     {{59, "7.1 8.0 2.1 3.1 3.0 2.0 7.0 8.0"},
      {60, "7.1 8.0 2.1 4.1 4.0 2.0 7.0 8.0"},
      {61, "7.1 8.0 2.1 5.1 5.0 2.0 7.0 8.0"},
      {62, "7.1 8.0 2.1 6.1 6.0 2.0 7.0 8.0"}},
     true},
    {87,
     {{47, "7.0 8.0 1.1 3.1 3.0 1.0 7.0 8.0"},
      {48, "7.0 8.0 1.1 4.1 4.0 1.0 7.0 8.0"},
      {49, "7.0 8.0 1.1 5.1 5.0 1.0 7.0 8.0"},
      {50, "7.0 8.0 1.1 6.1 6.0 1.0 7.0 8.0"},
      {55, "7.1 8.0 1.1 3.1 3.0 1.0 7.0 8.0"},
      {56, "7.1 8.0 1.1 4.1 4.0 1.0 7.0 8.0"},
      {57, "7.1 8.0 1.1 5.1 5.0 1.0 7.0 8.0"},
      {58, "7.1 8.0 1.1 6.1 6.0 1.0 7.0 8.0"}},
     false},
    {88,
     {{51, "7.0 8.0 2.1 3.1 3.0 2.0 7.0 8.0"},
      {52, "7.0 8.0 2.1 4.1 4.0 2.0 7.0 8.0"},
      {53, "7.0 8.0 2.1 5.1 5.0 2.0 7.0 8.0"},
      {54, "7.0 8.0 2.1 6.1 6.0 2.0 7.0 8.0"},
      {59, "7.1 8.0 2.1 3.1 3.0 2.0 7.0 8.0"},
      {60, "7.1 8.0 2.1 4.1 4.0 2.0 7.0 8.0"},
      {61, "7.1 8.0 2.1 5.1 5.0 2.0 7.0 8.0"},
      {62, "7.1 8.0 2.1 6.1 6.0 2.0 7.0 8.0"}},
     false},
};

// One click, the device presses in order (each device's own button greyed,
// never the group button), the query only for a single remote control.
TEST_F(Dispatch, EveryGroupEntry) {
  pressDurationMs = 0;
  for (const GroupCase& c : groupCases) {
    timeline.clear();
    platform.calls.clear();
    run(c.id);
    std::vector<std::string> expected{"playSound 0"};
    for (const auto& [button, arguments] : c.presses) {
      append(expected, pressOf(button, arguments));
    }
    if (c.query) {
      append(expected, queryCommands);
    }
    EXPECT_EQ(events(), expected) << "control " << c.id;
    EXPECT_TRUE(platform.callsStartingWith("setEnabled " + std::to_string(c.id)).empty());
    EXPECT_EQ(platform.callsStartingWith("setText").empty(), !c.query) << "control " << c.id;
  }
}

// Milliseconds from the n-th timeline entry equal to 'what' to the next entry.
double gapAfter(const std::vector<Timeline::Entry>& entries, std::size_t index) {
  return std::chrono::duration<double, std::milli>(entries[index + 1].at - entries[index].at)
      .count();
}

// After each press of a group comes a pause of halfPressMs, also after the
// last one: from the eighth command of a press to whatever follows it (the
// next press's first command, the query, or the end of the action). Within a
// press the eighth command has no pause, so without the group's pause the gap
// would be a loopback round trip.
TEST_F(Dispatch, GroupPausesHalfAPressAfterEveryPress) {
  pressDurationMs = 40;
  const int halfPressMs = pressDurationMs / 2;
  for (int id : {79, 87}) {
    timeline.clear();
    run(id);
    const auto entries = timeline.entries();
    int pauses = 0;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      if (entries[i].what.rfind("setEnabled", 0) == 0 && entries[i].what.back() == '1') {
        // the button's enabling follows the eighth reply at once; the pause follows it
        EXPECT_GE(gapAfter(entries, i), halfPressMs - 1) << "control " << id << " at " << i;
        ++pauses;
      }
    }
    EXPECT_EQ(pauses, id == 79 ? 4 : 8);
    if (id == 79) {
      EXPECT_EQ(entries[entries.size() - 5].what, "GETADC 1");
    } else {
      EXPECT_EQ(entries[entries.size() - 2].what, "setEnabled 58 1");
    }
  }
}

// A termination signal (a logout, Ctrl+C) while an action runs: what runs
// ends whole (a press is never cut, so no key is left down), and nothing more
// starts: no further press, no pause before one, no query. No box asks the
// user anything on the way out.
TEST_F(Dispatch, ATerminationEndsTheActionAfterWhatRuns) {
  struct Case {
    const char* name;
    int id;
    std::string signalAfter;  // the signal comes at the next wait after this
    std::vector<std::pair<int, std::string>> presses;
  };
  const std::vector<Case> cases = {
      {"a single press, during it",
       56,
       "setEnabled 56 0",
       {{56, "7.1 8.0 1.1 4.1 4.0 1.0 7.0 8.0"}}},
      {"a group, in the pause after its first press",
       79,
       "setEnabled 47 1",
       {{47, "7.0 8.0 1.1 3.1 3.0 1.0 7.0 8.0"}}},
      {"a group, during its second press",
       79,
       "setEnabled 48 0",
       {{47, "7.0 8.0 1.1 3.1 3.0 1.0 7.0 8.0"}, {48, "7.0 8.0 1.1 4.1 4.0 1.0 7.0 8.0"}}},
  };
  for (const Case& c : cases) {
    timeline.clear();
    platform.calls.clear();
    platform.terminationWaiting = false;
    platform.duringAction = [this, &c] {
      const std::vector<std::string> texts = timeline.texts();
      if (std::find(texts.begin(), texts.end(), c.signalAfter) != texts.end()) {
        platform.terminationWaiting = true;
      }
    };
    run(c.id);
    std::vector<std::string> expected{"playSound 0"};
    for (const auto& [button, arguments] : c.presses) {
      append(expected, pressOf(button, arguments));
    }
    EXPECT_EQ(events(), expected) << c.name;
    EXPECT_TRUE(platform.callsStartingWith("messageBox").empty()) << c.name;
  }
}

TEST_F(Dispatch, QueryButtonClicksAndQueriesOnly) {
  run(89);
  std::vector<std::string> expected{"playSound 0"};
  append(expected, queryCommands);
  EXPECT_EQ(events(), expected);
  EXPECT_TRUE(platform.callsStartingWith("setEnabled").empty());
}

TEST_F(Dispatch, HomePageButtonClicksAndOpensTheAddress) {
  run(92);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"playSound 0", "openUrl https://demo-tastomat.example/"}));
  EXPECT_EQ(homePageUrl.rfind("https://", 0), 0u);
}

TEST_F(Dispatch, ControlsWithoutActionDoNothingAtAll) {
  std::vector<int> ids;
  for (int id = 63; id <= 78; ++id) {
    ids.push_back(id);
  }
  // the remote controls 3 and 4 groups, logo, slider, check box, spin box,
  // passive texts and frames, and numbers that name no control
  for (int id :
       {81, 82, 85, 86, 90, 91, 93, 94, 1, 6, 8, 24, 28, 36, 44, 46, 95, 96, 0, 7, 97, -1, 1000}) {
    ids.push_back(id);
  }
  for (int id : ids) {
    run(id);
  }
  EXPECT_EQ(events(), std::vector<std::string>{}) << "something happened";
  EXPECT_EQ(platform.calls, std::vector<std::string>{});
}

// Without a working click, every action sends the same, only silently.
TEST_F(Dispatch, SilentClickChangesNothingElse) {
  pressDurationMs = 0;
  for (int id : {56, 79, 89, 92}) {
    click = ClickSound{true, true};
    timeline.clear();
    run(id);
    auto withSound = events();
    ASSERT_FALSE(withSound.empty());
    ASSERT_EQ(withSound.front(), "playSound 0");
    withSound.erase(withSound.begin());
    for (const ClickSound silent :
         {ClickSound{false, true}, ClickSound{true, false}, ClickSound{false, false}}) {
      click = silent;
      timeline.clear();
      run(id);
      EXPECT_EQ(events(), withSound) << "control " << id << " ready " << silent.soundReady
                                     << " enabled " << silent.clickSoundEnabled;
    }
  }
}

const std::string linkLostBox =
    "messageBox 'AVR-NET-IO: Problem' 'Die Verbindung zum AVR-NET-IO-Board ist unterbrochen. "
    "Die Aktion wurde nicht ausgeführt!'";

// The display calls that show no reading on every queried input.
const std::vector<std::string> noReadings{
    "resetTextColour 36",       "resetTextColour 37", "setTextColour 38 0,0,255",
    "setTextColour 39 0,0,255", "setText 36 '--.--'", "setText 37 '--.--'",
    "setText 38 '--.--'",       "setText 39 '--.--'", "resetTextColour 28",
    "setText 28 '---'",         "resetTextColour 29", "setText 29 '---'"};

std::vector<std::string> displayCallsOf(const test::ScriptedPlatform& platform) {
  std::vector<std::string> out;
  for (const std::string& call : platform.calls) {
    if (call.rfind("setText", 0) == 0 || call.rfind("resetTextColour", 0) == 0) {
      out.push_back(call);
    }
  }
  return out;
}

// A board that cannot be reached: the press greys and frees its button, a
// group stops at its first press, no query runs, the inputs show no reading,
// and one message box says so for the whole action, by its name.
TEST_F(Dispatch, ActionThatCannotReachTheBoardSaysSo) {
  struct Case {
    int id;
    std::vector<std::string> events;
    std::string name;
  };
  const Case cases[] = {
      {56, {"playSound 0", "setEnabled 56 0", "setEnabled 56 1"}, "Device 06 EIN"},
      {79,
       {"playSound 0", "setEnabled 47 0", "setEnabled 47 1"},
       "Fernsteuerung 1 'Alle Steckdosen EIN'"},
      {88,
       {"playSound 0", "setEnabled 51 0", "setEnabled 51 1"},
       "Fernsteuerung 1-4 'Alle Steckdosen AUS'"},
      {89, {"playSound 0"}, "Eingangsabfrage"},
  };
  unplugBoard();
  for (const Case& c : cases) {
    timeline.clear();
    platform.calls.clear();
    run(c.id);
    EXPECT_EQ(events(), c.events) << "control " << c.id;
    EXPECT_EQ(
        platform.callsStartingWith("messageBox"),
        std::vector<std::string>{"messageBox 'AVR-NET-IO: Problem' '" +
                                 std::string(linkTexts::linkLost) + "\rAktion: " + c.name + "'"})
        << "control " << c.id;
    EXPECT_EQ(displayCallsOf(platform), noReadings) << "control " << c.id;
  }
}

// The board goes away after the given press of an action has ended: the box
// names the action, tells the sockets switched before as switched, the rest as
// not switched, and says "not done" only where nothing was done.
TEST_F(Dispatch, ABoxSaysWhatTheBrokenActionDid) {
  struct Case {
    int id;
    int goneAfterButton;  // the board goes once this button's press has ended
    std::string text;
  };
  const std::string broken = "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen.";
  const Case cases[] = {
      {56, 56,
       broken + "\rAktion: Device 06 EIN\rDevice 06 wurde eingeschaltet.\r"
                "Die Eingänge konnten nicht gelesen werden."},
      {79, 48,
       broken + "\rAktion: Fernsteuerung 1 'Alle Steckdosen EIN'\r"
                "Device 01 und Device 02 wurden eingeschaltet.\r"
                "Device 03 und Device 04 wurden nicht geschaltet.\r"
                "Die Eingänge konnten nicht gelesen werden."},
      {79, 50,
       broken + "\rAktion: Fernsteuerung 1 'Alle Steckdosen EIN'\r"
                "Device 01 bis Device 04 wurden eingeschaltet.\r"
                "Die Eingänge konnten nicht gelesen werden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    link = BoardLink(LinkSettings{"127.0.0.1", board.port(), 2000, 3000});
    ASSERT_TRUE(runLinkAction(link, {}).done);
    boxes.boardAnswered();
    platform.calls.clear();
    platform.onEnabled = [this, &c](int id) {
      if (id == c.goneAfterButton) {
        unplugBoard();
      }
    };
    run(c.id);
    platform.onEnabled = {};
    EXPECT_EQ(platform.callsStartingWith("messageBox"),
              std::vector<std::string>{"messageBox 'AVR-NET-IO: Problem' '" + c.text + "'"});
    EXPECT_EQ(displayCallsOf(platform), noReadings);
  }
}

// Automatic queries against a board that is gone: one box until the board
// answers again, and no new try before the back-off has passed; a user's
// action tries at once.
TEST_F(Dispatch, AutomaticQueriesTellOnceAndBackOff) {
  unplugBoard();
  runAutomaticQuery();
  EXPECT_EQ(platform.callsStartingWith("messageBox").size(), 1u);
  EXPECT_EQ(displayCallsOf(platform), noReadings);

  platform.calls.clear();
  runAutomaticQuery();  // within the back-off: not even a try
  EXPECT_EQ(platform.calls, std::vector<std::string>{});

  run(89);  // the user asks: it tries, and says so
  EXPECT_EQ(platform.callsStartingWith("messageBox").size(), 1u);

  // The board is back: the next automatic failure tells again.
  link = BoardLink(LinkSettings{"127.0.0.1", board.port(), 2000, 3000});
  platform.calls.clear();
  timeline.clear();
  run(89);
  EXPECT_EQ(events(), (std::vector<std::string>{"playSound 0", "GETADC 1", "GETADC 2", "GETPORT 1",
                                                "GETPORT 2"}));
  EXPECT_TRUE(platform.callsStartingWith("messageBox").empty());
  unplugBoard();
  platform.calls.clear();
  runAutomaticQuery();
  EXPECT_EQ(platform.callsStartingWith("messageBox").size(), 1u);
}

// A call runs its control's action as a click would (the button greyed around
// the press, the inputs read and shown afterwards) with the call's press
// duration, plays no click and shows no box, and is answered with the inputs
// as shown.
TEST_F(Dispatch, ACallRunsItsControlsActionAndIsAnswered) {
  const CallAnswer answer = call("SwitchOn", {"6", "250"});
  std::vector<std::string> expected = pressOf(56, "7.1 8.0 1.1 4.1 4.0 1.0 7.0 8.0");
  append(expected, queryCommands);
  expected.push_back("answer " + std::to_string(serial));
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(answer.message, "");
  // The test board answers every command "ACK": no number, no open input.
  EXPECT_EQ(answer.inputs,
            (std::vector<std::string>{"0,00", "0,00", "GESCHLOSSEN", "GESCHLOSSEN"}));
  // The call's press duration, not the slider's: the hold is 250 ms.
  const auto entries = timeline.entries();
  const auto at = [&](const std::string& what) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const Timeline::Entry& e) { return e.what == what; })
        ->at;
  };
  EXPECT_GE(at("setport 4.0") - at("setport 4.1"), std::chrono::milliseconds(240));
  EXPECT_TRUE(platform.callsStartingWith("messageBox").empty());

  timeline.clear();
  EXPECT_EQ(call("GroupOff", {"2", "250"}).code, 0);
  EXPECT_EQ(call("ReadInputs", {}).code, 0);
  EXPECT_TRUE(platform.callsStartingWith("playSound").empty());
}

// What is not carried out: a call the panel does not offer, one that waited
// longer than its caller waits, one that comes once the program is to end.
// Nothing reaches the board, and the answer says why.
TEST_F(Dispatch, CallsNotCarriedOut) {
  struct Case {
    std::string method;
    std::vector<std::string> args;
    std::int64_t ageMs;
    bool closing;
    int code;
  };
  const Case cases[] = {
      {"Explode", {}, 0, false, 2},
      {"SwitchOn", {"9", "1250"}, 0, false, 2},
      {"SwitchOn", {"0", "1250"}, 0, false, 2},
      {"SwitchOn", {"6"}, 0, false, 2},
      {"SwitchOn", {"6", "249"}, 0, false, 2},
      {"SwitchOn", {"6", "5001"}, 0, false, 2},
      {"SwitchOn", {"6x", "1250"}, 0, false, 2},
      {"GroupOn", {"3", "1250"}, 0, false, 2},
      {"GroupOn", {"ALL", "1250"}, 0, false, 2},
      {"ReadInputs", {"1"}, 0, false, 2},
      {"SwitchOn", {"6", "1250"}, turnWaitMs + 1000, false, 1},
      {"SwitchOn", {"6", "1250"}, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + (c.args.empty() ? "" : c.args.front()));
    timeline.clear();
    platform.closeWaiting = c.closing;
    const CallAnswer answer =
        call(c.method, c.args, monotonicNowNs() - std::int64_t{c.ageMs} * 1'000'000);
    platform.closeWaiting = false;
    EXPECT_EQ(events(), std::vector<std::string>{"answer " + std::to_string(serial)});
    EXPECT_EQ(answer.code, c.code);
    EXPECT_FALSE(answer.message.empty());
  }
}

// A call that breaks is answered with how far it got, as an exit code and the
// text a box would have shown; the panel shows no box and logs the answer.
TEST_F(Dispatch, ABrokenCallIsAnsweredWithWhatItDid) {
  unplugBoard();
  CallAnswer answer = call("SwitchOn", {"6", "250"});
  EXPECT_EQ(answer.code, 4) << "nothing reached the board";
  EXPECT_EQ(answer.message, std::string(linkTexts::linkLost) + "\rAktion: Device 06 EIN");
  EXPECT_EQ(answer.inputs, (std::vector<std::string>{"--.--", "--.--", "---", "---"}));
  EXPECT_TRUE(platform.callsStartingWith("messageBox").empty());
  ASSERT_FALSE(platform.warnings.empty());
  EXPECT_EQ(platform.warnings.back(),
            "answer to a call: " + std::string(linkTexts::linkLost) + " / Aktion: Device 06 EIN");

  // A group that loses the board after its second press: some sockets switched.
  link = BoardLink(LinkSettings{"127.0.0.1", board.port(), 2000, 3000});
  platform.onEnabled = [this](int id) {
    if (id == 48) {
      unplugBoard();
    }
  };
  answer = call("GroupOn", {"1", "250"});
  platform.onEnabled = {};
  EXPECT_EQ(answer.code, 3);
  EXPECT_NE(answer.message.find("Device 01 und Device 02 wurden eingeschaltet."),
            std::string::npos);
}

// The automatic query's failure is told once until the board answers again;
// when to try again is the link's back-off, not the boxes'.
TEST(ProblemBoxes, AutomaticFailureToldOnceUntilTheBoardAnswers) {
  test::ScriptedPlatform platform;
  ProblemBoxes boxes;
  for (int failure = 0; failure < 8; ++failure) {
    boxes.automaticQueryFailed(platform, "Die Eingänge können nicht gelesen werden.");
  }
  EXPECT_EQ(platform.callsStartingWith("messageBox").size(), 1u);
  boxes.boardAnswered();
  boxes.automaticQueryFailed(platform, "Die Eingänge können nicht gelesen werden.");
  EXPECT_EQ(platform.callsStartingWith("messageBox").size(), 2u);
  // Clicks made after the last box each get theirs.
  boxes.userActionFailed(platform, linkTexts::linkLost, 1);
  platform.pushNone();
  platform.waitEvent(0);
  boxes.userActionFailed(platform, linkTexts::linkLost, 2);
  EXPECT_EQ(platform.callsStartingWith("messageBox").size(), 4u);
}

}  // namespace
}  // namespace tastomat

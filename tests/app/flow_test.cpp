// SPDX-License-Identifier: MIT
// The program's flow over the scripted platform, against a board on loopback.
#include "app/flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/login.h"
#include "board/board_lock.h"
#include "panel/layout.h"

#include "tests/scripted/scripted_platform.h"
#include "tests/support/boardsim_process.h"
#include "tests/support/loopback_port.h"

namespace tastomat {
namespace {

using test::ScriptedPlatform;
using test::unusedLoopbackPort;

const std::string loginWindow = "openWindow 250x70 'AVR-NET-IO: Passwortabfrage' SystemMenu";
const std::string connectionWindow = "openWindow 250x90 'DEMO-Tastomat: Meldung' TitleOnly";
const std::string connectionClosed = "closeWindow 'DEMO-Tastomat: Meldung'";
const std::string mainWindow = "openWindow 590x510 'DEMO-Tastomat V1.4' SystemMenuMinimise";
const std::vector<std::string> queryCommands{"GETADC 1", "GETADC 2", "GETPORT 1", "GETPORT 2"};
// Before anything else, a run lets go of whatever key an earlier run may have
// left held: the channels, then the rows.
const std::vector<std::string> startUpRelease{"setport 3.0", "setport 4.0", "setport 5.0",
                                              "setport 6.0", "setport 1.0", "setport 2.0"};

std::vector<std::string> afterStartUpRelease(std::vector<std::string> commands) {
  commands.insert(commands.begin(), startUpRelease.begin(), startUpRelease.end());
  return commands;
}

// A scripted platform that can refuse the main window and notes when it clicks.
class FlowPlatform : public ScriptedPlatform {
 public:
  bool mainWindowFails = false;
  std::optional<std::int64_t> lastClickUsec;

  WindowId openWindow(int w, int h, const std::string& title, FrameKind frame) override {
    const bool keep = windowsOpen;
    windowsOpen = !(mainWindowFails && w == 590);
    const WindowId id = ScriptedPlatform::openWindow(w, h, title, frame);
    windowsOpen = keep;
    return id;
  }
  void playSound(int number) override {
    lastClickUsec = monotonicUsecNow();
    ScriptedPlatform::playSound(number);
  }
  // Runs after each wait while an action runs (a signal that comes then).
  std::function<void(FlowPlatform&)> duringAction;
  void waitDuringAction() override {
    ScriptedPlatform::waitDuringAction();
    if (duringAction) {
      duringAction(*this);
    }
  }
};

void login(ScriptedPlatform& p, const char* password = "pfau") {
  p.pushControl(loginControl::loginButton, [password](ScriptedPlatform& sp) {
    sp.userSetText(loginControl::passwordField, password);
  });
}

std::vector<std::string> commandTexts(const BoardsimProcess& board) {
  std::vector<std::string> texts;
  for (const auto& e : board.commands()) {
    texts.push_back(e.text);
  }
  return texts;
}

std::function<PanelSettings()> boardAt(std::string address, int port) {
  return [address, port] {
    PanelSettings s{};
    s.boardAddress = address;
    s.boardPort = port;
    return s;
  };
}

std::ptrdiff_t indexOf(const std::vector<std::string>& calls, const std::string& prefix,
                       std::ptrdiff_t from = 0) {
  for (auto i = static_cast<std::size_t>(from); i < calls.size(); ++i) {
    if (calls[i].rfind(prefix, 0) == 0) {
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

// Each prefix matches a call after the one matched before it.
void expectInOrder(const std::vector<std::string>& calls,
                   const std::vector<std::string>& prefixes) {
  std::ptrdiff_t at = 0;
  for (const auto& prefix : prefixes) {
    const auto found = indexOf(calls, prefix, at);
    ASSERT_GE(found, 0) << "missing in order: " << prefix;
    at = found + 1;
  }
}

std::vector<std::string> callsAfter(const std::vector<std::string>& calls,
                                    const std::string& prefix) {
  const auto i = indexOf(calls, prefix);
  return i < 0 ? std::vector<std::string>{}
               : std::vector<std::string>(calls.begin() + i + 1, calls.end());
}

// Index of the n-th (1-based) call that starts with prefix, or -1.
std::ptrdiff_t nthIndexOf(const std::vector<std::string>& calls, const std::string& prefix, int n) {
  std::ptrdiff_t at = -1;
  for (int i = 0; i < n; ++i) {
    at = indexOf(calls, prefix, at + 1);
    if (at < 0) {
      break;
    }
  }
  return at;
}

long countOf(const std::vector<std::string>& calls, const std::string& prefix) {
  return std::count_if(calls.begin(), calls.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

TEST(Flow, StartUpOrderFirstQueryAndOrderlyEnd) {
  BoardsimProcess board;
  FlowPlatform p;
  login(p);  // then the script is empty: the first pass gets a close request

  EXPECT_EQ(runProgram(p, boardAt("127.0.0.1", board.port())), 0);

  expectInOrder(p.calls, {loginWindow, "closeWindow 'AVR-NET-IO: Passwortabfrage'", "loadImage 0",
                          "startSound", "loadSound 0", connectionWindow, "addControl 7",
                          connectionClosed, mainWindow, "setWindowIcon", "armTimer 1 60000",
                          "addControl", "waitEvent 1000", "playSound 0", "shutdown"});
  // The poll timer exists before any control of the main window.
  const auto main = indexOf(p.calls, mainWindow);
  EXPECT_LT(indexOf(p.calls, "armTimer 1 60000", main), indexOf(p.calls, "addControl", main));
  // The first query is silent; the only click is the closing one.
  EXPECT_EQ(countOf(p.calls, "playSound"), 1);
  EXPECT_LT(indexOf(p.calls, "waitEvent 1000"), indexOf(p.calls, "playSound"));
  EXPECT_EQ(p.calls.back(), "shutdown");

  const test::ScriptedControl& text = p.window(2)->controls.at(7);
  EXPECT_EQ(text.spec.text,
            "Verbindungsaufbau zum AVR-NET-IO-Board...\r\rIP/DNS: 127.0.0.1\r\rPort: " +
                std::to_string(board.port()));
  EXPECT_EQ(text.spec.kind, ControlKind::StaticText);
  EXPECT_EQ(text.spec.align, Align::Left);
  EXPECT_FALSE(text.spec.sunken);
  EXPECT_EQ((std::vector{text.spec.x, text.spec.y, text.spec.w, text.spec.h}),
            (std::vector{10, 10, 230, 70}));

  EXPECT_TRUE(board.waitForEntry("#close"));
  EXPECT_EQ(commandTexts(board), afterStartUpRelease(queryCommands));  // one query
}

TEST(Flow, ClosingClicksPausesThenClosesTheConnection) {
  BoardsimProcess board;
  FlowPlatform p;
  login(p);
  p.pushNone();
  p.pushClose();

  EXPECT_EQ(runProgram(p, boardAt("127.0.0.1", board.port())), 0);
  ASSERT_TRUE(board.waitForEntry("#close"));
  ASSERT_TRUE(p.lastClickUsec.has_value());
  // The click comes first, then at least the 100 ms pause, then the close.
  std::int64_t closedUsec = 0;
  for (const auto& e : board.readLog()) {
    if (e.text == "#close") {
      closedUsec = e.usec;
    }
  }
  EXPECT_GE(closedUsec - *p.lastClickUsec, 95'000);
  // After the last wait: the click, the shutdown. (Qt paints every window
  // through a double-buffered backing store: nothing to switch on per pass.)
  const auto lastWait = std::find(p.calls.rbegin(), p.calls.rend(), "waitEvent 1000").base();
  EXPECT_EQ(std::vector<std::string>(lastWait, p.calls.end()),
            (std::vector<std::string>{"playSound 0", "shutdown"}));
  EXPECT_EQ(p.waits, 3);  // login, the empty pass, the close
}

struct WayOut {
  const char* name;
  const char* password;
  bool boardListens;
  const char* address;  // nullptr: 127.0.0.1
  bool mainWindowFails;
  const char* message;  // nullptr: none
};

TEST(Flow, EveryWayOutEndsWithItsMessageAndZero) {
  const std::string longLabel(70, 'a');  // too long for DNS: fails without a query
  const std::string unresolvable = longLabel + ".invalid";
  const char* notFound =
      "messageBox 'AVR-NET-IO: Problem' 'Das AVR-NET-IO-Board kann nicht gefunden werden!'";
  const WayOut cases[] = {
      {"Abbrechen", nullptr, false, nullptr, false, nullptr},
      {"close on login", "", false, nullptr, false, nullptr},
      {"wrong password", "PFAU", false, nullptr, false,
       "messageBox 'AVR-NET-IO: Problem' 'Es wurde ein falsches Passwort eingegeben!   \r\r Ein "
       "Neustart des Programms ist erforderlich!'"},
      {"nothing listens", "pfau", false, nullptr, false, notFound},
      {"address does not resolve", "pfau", false, unresolvable.c_str(), false, notFound},
      {"main window cannot be created", "pfau", true, nullptr, true,
       "messageBox 'DEMO-Tastomat: Problem' 'Das Programmfenster kann nicht geöffnet werden!'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<BoardsimProcess> board;
    int port = unusedLoopbackPort();
    if (c.boardListens) {
      port = board.emplace().port();
    }
    FlowPlatform p;
    p.mainWindowFails = c.mainWindowFails;
    if (c.password == nullptr) {
      p.pushControl(loginControl::cancelButton);
    } else if (*c.password == '\0') {
      p.pushClose();
    } else {
      login(p, c.password);
    }
    bool connectionWindowOpenAtMessage = false;
    p.onMessageBox = [&](ScriptedPlatform& sp, const std::string&, const std::string&) {
      connectionWindowOpenAtMessage =
          sp.topWindow() != nullptr && sp.topWindow()->title == "DEMO-Tastomat: Meldung";
    };

    EXPECT_EQ(runProgram(p, boardAt(c.address ? c.address : "127.0.0.1", port)), 0);

    EXPECT_EQ(p.calls.back(), "shutdown");
    EXPECT_EQ(countOf(p.calls, "shutdown"), 1);
    const auto messages = p.callsStartingWith("messageBox");
    if (c.message == nullptr) {
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
    EXPECT_FALSE(connectionWindowOpenAtMessage);
    // No settings, logo or sound after a failed login; no loop after any failure.
    const bool loggedIn = c.password != nullptr && std::string(c.password) == "pfau";
    EXPECT_EQ(indexOf(p.calls, "loadImage") >= 0, loggedIn);
    if (loggedIn) {
      expectInOrder(p.calls, {connectionWindow, connectionClosed, "messageBox"});
    }
    EXPECT_EQ(indexOf(p.calls, "waitEvent 1000"), -1);
    if (board) {
      EXPECT_TRUE(board->waitForEntry("#close"));
      // Only the release that every run starts with.
      EXPECT_TRUE(commandTexts(*board).empty() || commandTexts(*board) == startUpRelease);
    }
  }
}

// A platform on a session bus where another program holds the board's name
// for the first few looks, and that keeps the answers to calls.
class BusPlatform : public FlowPlatform {
 public:
  BusClaim offerCalls(const CallOffer& offer) override {
    offered = offer.busName;
    return BusClaim::Waiting;
  }
  bool ownsBusName() override { return ++looks > 3; }
  void answerCall(std::uint64_t id, const CallAnswer& answer) override {
    answers.emplace_back(id, answer);
  }
  std::string offered;
  int looks = 0;
  std::vector<std::pair<std::uint64_t, CallAnswer>> answers;
};

// Another program drives the board when the panel starts: the panel waits
// for the bus name and then for the board lock before its first command. A
// call queued like a click is carried out by the main loop and answered.
TEST(Flow, TheStartWaitsForItsTurnAndCallsAreCarriedOut) {
  BoardsimProcess board;
  BusPlatform p;
  login(p);
  Event call;
  call.kind = EventKind::Call;
  call.call = RemoteCall{7, "SwitchOn", {"6", "250"}, monotonicNowNs()};
  p.push(call);

  BoardLock other("127.0.0.1", board.port());
  ASSERT_EQ(other.tryTake(), BoardLock::Try::Held);
  std::int64_t releasedUsec = 0;
  std::thread otherProgram([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    releasedUsec = monotonicUsecNow();
    other.release();
  });
  EXPECT_EQ(runProgram(p, boardAt("127.0.0.1", board.port())), 0);
  otherProgram.join();

  EXPECT_EQ(p.offered, "example.tastomat.DemoTastomat");
  EXPECT_GT(p.looks, 3);
  ASSERT_TRUE(board.waitForEntry("#close"));
  const auto log = board.readLog();
  const auto connect = std::find_if(log.begin(), log.end(),
                                    [](const SimLogEntry& e) { return e.text == "#connect"; });
  ASSERT_NE(connect, log.end());
  EXPECT_GE(connect->usec, releasedUsec) << "the panel connected before the other program ended";
  EXPECT_EQ(std::count(p.warnings.begin(), p.warnings.end(),
                       "another program drives the board: waiting for it to finish"),
            1);

  std::vector<std::string> expected = queryCommands;
  for (const char* a : {"7.1", "8.0", "1.1", "4.1", "4.0", "1.0", "7.0", "8.0"}) {
    expected.push_back(std::string("setport ") + a);
  }
  expected.insert(expected.end(), queryCommands.begin(), queryCommands.end());
  EXPECT_EQ(commandTexts(board), afterStartUpRelease(expected));
  ASSERT_EQ(p.answers.size(), 1u);
  EXPECT_EQ(p.answers.front().first, 7u);
  EXPECT_EQ(p.answers.front().second.code, 0);
}

// Applies a user action just before the event of the pass it belongs to.
using Action = std::function<void(ScriptedPlatform&)>;
Action setState(int id, int value) {
  return [id, value](ScriptedPlatform& sp) { sp.userSetState(id, value); };
}

TEST(Flow, SpinBoxFollowsTheCheckBoxAndRearmsTheTimerOnce) {
  BoardsimProcess board;
  FlowPlatform p;
  login(p);
  p.pushNone();                                               // pass 1: spin box disabled
  p.push(Event{EventKind::Other}, setState(94, 5));           // pass 2: user sets 5
  p.push(Event{EventKind::None});                             // pass 3: re-armed with 5 s
  p.pushControl(controlId::autoQueryCheck, setState(93, 1));  // a click: no query
  p.pushNone();                                               // pass 5: spin box enabled
  p.pushClose();

  EXPECT_EQ(runProgram(p, boardAt("127.0.0.1", board.port())), 0);
  const auto loop = callsAfter(p.calls, mainWindow);
  EXPECT_EQ(countOf(loop, "removeTimer 1"), 1);
  EXPECT_EQ(countOf(loop, "armTimer"), 2);
  expectInOrder(loop, {"armTimer 1 60000", "removeTimer 1", "armTimer 1 5000"});
  // Re-armed in the pass after the wait in which the user set 5.
  const auto rearm = indexOf(loop, "removeTimer 1");
  EXPECT_GT(rearm, nthIndexOf(loop, "waitEvent", 2));
  EXPECT_LT(rearm, nthIndexOf(loop, "waitEvent", 3));

  // setEnabled 94 before each wait: disabled until the box was ticked.
  std::vector<std::string> spinStates;
  for (const auto& c : loop) {
    if (c.rfind("setEnabled 94", 0) == 0) {
      spinStates.push_back(c.substr(14));
    }
  }
  EXPECT_EQ(spinStates, (std::vector<std::string>{"0", "0", "0", "0", "1", "1"}));
  EXPECT_EQ(countOf(loop, "waitEvent 1000"), 6);  // a wait every pass, event or not
  ASSERT_TRUE(board.waitForEntry("#close"));
  // the check-box click queried nothing
  EXPECT_EQ(commandTexts(board), afterStartUpRelease(queryCommands));
}

TEST(Flow, TicksQueryOnlyWhileAutoQueryIsTicked) {
  BoardsimProcess board;
  FlowPlatform p;
  login(p);
  p.pushTick(pollTimerId);                                               // box clear: ignored
  p.push(Event{EventKind::TimerTick, 0, 2}, setState(93, 1));            // other timer: ignored
  p.pushTick(pollTimerId);                                               // click + query
  p.push(Event{EventKind::TimerTick, 0, pollTimerId}, setState(93, 0));  // cleared again
  p.pushClose();

  EXPECT_EQ(runProgram(p, boardAt("127.0.0.1", board.port())), 0);
  ASSERT_TRUE(board.waitForEntry("#close"));
  std::vector<std::string> twice = queryCommands;
  twice.insert(twice.end(), queryCommands.begin(), queryCommands.end());
  EXPECT_EQ(commandTexts(board), afterStartUpRelease(twice));
  // One click for the tick, one for closing; the tick's click precedes its query.
  const auto loop = callsAfter(p.calls, mainWindow);
  EXPECT_EQ(countOf(loop, "playSound 0"), 2);
  const auto click = indexOf(loop, "playSound 0");
  const auto queryShown = indexOf(loop, "setTextColour", click);
  EXPECT_GE(queryShown, 0);
  EXPECT_LT(queryShown, indexOf(loop, "waitEvent", click));
}

// The whole road of one click at the start-up press duration: "EIN" of Device 06
// (remote control 2, channel 2). The board's own timestamps show the wire order
// and the pauses; the bounds are generous, the exact figures are the bench's.
TEST(Flow, OneClickOnDevice06EinAtTheInitialPressDuration) {
  BoardsimProcess board;
  FlowPlatform p;
  login(p);
  p.pushControl(56);
  p.pushClose();

  EXPECT_EQ(runProgram(p, boardAt("127.0.0.1", board.port())), 0);
  ASSERT_TRUE(board.waitForEntry("#close"));

  std::vector<std::string> expected = afterStartUpRelease(queryCommands);  // the silent first query
  for (const char* arg : {"7.1", "8.0", "1.1", "4.1", "4.0", "1.0", "7.0", "8.0"}) {
    expected.push_back(std::string("setport ") + arg);
  }
  expected.insert(expected.end(), queryCommands.begin(), queryCommands.end());
  ASSERT_EQ(commandTexts(board), expected);

  const auto commands = board.commands();
  const int pauseMs[] = {625, 625, 625, 1250, 625, 625, 625};
  const std::size_t first = startUpRelease.size() + queryCommands.size();
  for (std::size_t step = 0; step < 7; ++step) {
    SCOPED_TRACE(step + 1);
    const std::int64_t gapUs = commands[first + step + 1].usec - commands[first + step].usec;
    EXPECT_GE(gapUs, pauseMs[step] * 1000 - 1000);
    EXPECT_LT(gapUs, pauseMs[step] * 1000 + 2'000'000);
  }
  EXPECT_TRUE(board.waitForEntry("#device Device 06: EIN"));

  // Click, button 56 greyed for exactly its press, then the query's display.
  const auto loop = callsAfter(p.calls, "waitEvent 1000");
  expectInOrder(loop, {"playSound 0", "setEnabled 56 0", "setEnabled 56 1", "setTextColour 36",
                       "setText 36", "setText 29", "waitEvent 1000"});
  EXPECT_EQ(countOf(loop, "setEnabled 56"), 2);
}

TEST(Flow, SliderPositionReachesLabelAndState) {
  struct Case {
    int slider;
  };
  // (The half of an odd duration, rounded down, is checked by the press's pauses.)
  const Case cases[] = {{1250}, {251}, {250}, {5000}};

  ScriptedPlatform p;
  Program program;
  prepareProgram(program, PanelSettings{});
  program.mainWindow = p.openWindow(590, 510, "main", FrameKind::SystemMenuMinimise);
  buildControls(p, program.mainWindow, program.settings, 0);
  EXPECT_EQ(program.state.armedIntervalS, 60);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.slider);
    p.userSetState(controlId::pressDurationSlider, c.slider);
    p.calls.clear();
    p.pushNone();
    EXPECT_TRUE(runPass(p, program));
    EXPECT_EQ(program.state.pressDurationMs, c.slider);
    const auto label = indexOf(p.calls, "setText 46 '" + std::to_string(c.slider) + "'");
    EXPECT_GE(label, 0);
    EXPECT_LT(label, indexOf(p.calls, "waitEvent"));
  }
  // A pass with the slider where it was leaves the label alone.
  p.calls.clear();
  p.pushNone();
  EXPECT_TRUE(runPass(p, program));
  EXPECT_EQ(countOf(p.calls, "setText 46"), 0);
  EXPECT_EQ(program.state.pressDurationMs, 5000);
  p.pushClose();
  EXPECT_FALSE(runPass(p, program));
}

// A termination signal while a press runs, with clicks queued behind it (a
// logout, Ctrl+C): the press ends whole, and nothing queued starts, not the
// press's query, nor the clicks, which the real platform has queued before
// the signal's close request; the end comes without a box.
TEST(Flow, ATerminationStartsNothingThatWaitsInTheQueue) {
  BoardsimProcess board;
  FlowPlatform p;
  login(p);
  // The shortest press, and the automatic query on.
  p.push(Event{}, [](ScriptedPlatform& sp) {
    sp.userSetState(controlId::pressDurationSlider, 250);
    sp.userSetState(controlId::autoQueryCheck, 1);
  });
  p.pushControl(56, [](ScriptedPlatform& sp) {
    // The signal comes while Device 06's press runs.
    static_cast<FlowPlatform&>(sp).duringAction = [](FlowPlatform& fp) {
      fp.terminationWaiting = true;
    };
  });
  p.pushControl(55);  // Device 05 EIN
  p.pushControl(61);  // Device 07 AUS
  p.pushControl(controlId::queryButton);
  p.pushTick(pollTimerId);

  EXPECT_EQ(runProgram(p, boardAt("127.0.0.1", board.port())), 0);
  ASSERT_TRUE(board.waitForEntry("#close"));

  std::vector<std::string> expected = afterStartUpRelease(queryCommands);
  for (const char* arg : {"7.1", "8.0", "1.1", "4.1", "4.0", "1.0", "7.0", "8.0"}) {
    expected.push_back(std::string("setport ") + arg);
  }
  EXPECT_EQ(commandTexts(board), expected);
  EXPECT_TRUE(p.callsStartingWith("messageBox").empty());
  EXPECT_EQ(countOf(p.calls, "playSound"), 2) << "the click of Device 06 and the closing one";
}

// The link keeps trying on its own to let go of a key while the board does
// not answer. A SIGTERM meanwhile makes one bounded try on the way out: the
// try under way is that try, and no second connect follows it (before, the
// closing pause waited for the try to end and then a new connect began).
TEST(Flow, ATerminationWhileTheLinkTriesOnItsOwnMakesNoSecondTry) {
  BoardsimProcess board;
  FlowPlatform p;
  // The board falls silent when Device 06's key has gone down: the press and
  // its reconnect get no reply, and the key's release stays owed.
  class SilenceAtKeyDown final : public LinkObserver {
   public:
    explicit SilenceAtKeyDown(BoardsimProcess& sim) : sim_(sim) {}
    void sent(std::string_view command) override {
      if (!done_ && command.rfind("setport 4.1", 0) == 0) {
        done_ = true;
        EXPECT_TRUE(sim_.setControl("silent", "1"));
      }
    }

   private:
    BoardsimProcess& sim_;
    bool done_ = false;
  } silence(board);
  const auto connects = [&board] {
    const auto log = board.readLog();
    return std::count_if(log.begin(), log.end(),
                         [](const SimLogEntry& e) { return e.text == "#connect"; });
  };
  login(p);
  p.push(Event{}, setState(controlId::pressDurationSlider, 250));
  p.pushControl(56);
  std::ptrdiff_t connectsAtSignal = 0;
  p.push(Event{}, [&](ScriptedPlatform& sp) {
    // The press has failed (the start's connect, then the press's reconnect);
    // the link's own try connects once more, and then the signal comes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (connects() < 3 && std::chrono::steady_clock::now() < until) {
      sp.waitDuringAction();
    }
    connectsAtSignal = connects();
    sp.terminationWaiting = true;
  });

  PanelSettings settings;
  settings.boardAddress = "127.0.0.1";
  settings.boardPort = board.port();
  settings.replyTimeoutMs = 2500;  // the signal comes well within the try
  EXPECT_EQ(runProgram(
                p, [&] { return settings; }, posixSocketOps(), &silence),
            0);
  ASSERT_EQ(connectsAtSignal, 3) << board.logText();
  ASSERT_TRUE(board.waitForConnectionsEnded()) << board.logText();
  EXPECT_EQ(connects(), connectsAtSignal) << board.logText();
}

}  // namespace
}  // namespace tastomat

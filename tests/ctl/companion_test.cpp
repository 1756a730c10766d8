// SPDX-License-Identifier: MIT
// Whole runs of the command over a stand-in bus: the call to the panel and each answer's exit
// code, and, where the name is its own, the board driven by the command against the stand-in
// board (a board that is away, a lock another program keeps, a stop in the middle of a group).
#include "ctl/companion.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "app/texts.h"
#include "board/board_lock.h"
#include "board/monotonic.h"
#include "panel/board_request.h"
#include "tests/support/boardsim_process.h"
#include "tests/support/loopback_port.h"

namespace tastomat {
namespace {

constexpr const char* password = "pfau";

// The bus as the command meets it: the answer it is scripted to give, and
// the requests it got.
class StandInBus final : public BusTurn {
 public:
  explicit StandInBus(Turn turn) : turn_(std::move(turn)) {}
  Turn takeTurn(const TurnRequest& request) override {
    requests.push_back(request);
    return turn_;
  }
  void endTurn() override { ++ended; }

  std::vector<TurnRequest> requests;
  int ended = 0;

 private:
  Turn turn_;
};

Turn answered(ExitCode code, std::string message, std::vector<std::string> inputs = {}) {
  Turn turn;
  turn.kind = TurnKind::Answered;
  turn.answer = {static_cast<int>(code), std::move(message), std::move(inputs)};
  return turn;
}

Turn ofKind(TurnKind kind) {
  Turn turn;
  turn.kind = kind;
  return turn;
}

// Each test's own runtime directory, so the lock is the test's alone.
class RuntimeDir {
 public:
  RuntimeDir() {
    char pattern[] = "/tmp/tastomat-ctl-test-XXXXXX";
    path_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeDir() { std::filesystem::remove_all(path_); }
  RuntimeDir(const RuntimeDir&) = delete;
  RuntimeDir& operator=(const RuntimeDir&) = delete;

 private:
  std::string path_;
};

struct CtlRun {
  int code = -1;
  std::string out;
  std::string err;
  bool passwordAsked = false;
  std::vector<bool> driving;
};

CtlRun runWith(
    BusTurn& bus, const std::vector<std::string>& args, const PanelSettings& settings,
    const std::string& entered = password, std::function<bool()> stop = [] { return false; },
    LinkObserver* watcher = nullptr) {
  CtlRun run;
  std::ostringstream out;
  std::ostringstream err;
  CompanionIo io{out, err, [&]() -> std::optional<std::string> {
                   run.passwordAsked = true;
                   return entered;
                 }};
  CompanionSeams seams{bus};
  seams.stopRequested = std::move(stop);
  seams.watcher = watcher;
  seams.drivingBoard = [&run](bool driving) { run.driving.push_back(driving); };
  run.code = runCompanion(args, settings, io, seams);
  run.out = out.str();
  run.err = err.str();
  return run;
}

PanelSettings boardAt(int port) {
  PanelSettings settings;
  settings.boardAddress = "127.0.0.1";
  settings.boardPort = port;
  return settings;
}

std::vector<std::string> commandTexts(const BoardsimProcess& sim) {
  std::vector<std::string> texts;
  for (const SimLogEntry& entry : sim.commands()) {
    texts.push_back(entry.text);
  }
  return texts;
}

const std::vector<std::string> startRelease{"setport 3.0", "setport 4.0", "setport 5.0",
                                            "setport 6.0", "setport 1.0", "setport 2.0"};
const std::vector<std::string> query{"GETADC 1", "GETADC 2", "GETPORT 1", "GETPORT 2"};

// Device 06 EIN: remote control 2 (output 7 on), row 1, channel 2 (output 4).
const std::vector<std::string> pressDevice06On{"setport 7.1", "setport 8.0", "setport 1.1",
                                               "setport 4.1", "setport 4.0", "setport 1.0",
                                               "setport 7.0", "setport 8.0"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// --- with the panel: the call and its answer ------------------------------------------------

TEST(CompanionWithThePanel, TheCallNamesTheActionAsThePanelOffersIt) {
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string signature;
    std::vector<std::uint32_t> numbers;
    std::vector<std::string> strings;
  };
  const std::vector<Case> cases{
      {{"on", "6", "--press-ms", "250"}, "SwitchOn", "uu", {6, 250}, {}},
      {{"off", "8"}, "SwitchOff", "uu", {8, 1250}, {}},
      {{"group", "all", "on", "--press-ms", "5000"}, "GroupOn", "su", {5000}, {"all"}},
      {{"group", "2", "off"}, "GroupOff", "su", {1250}, {"2"}},
      {{"inputs"}, "ReadInputs", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    StandInBus bus(answered(ExitCode::Done, ""));
    const std::int64_t before = monotonicNowNs();
    runWith(bus, c.args, PanelSettings{});
    ASSERT_EQ(bus.requests.size(), 1U);
    const TurnRequest& request = bus.requests[0];
    EXPECT_EQ(request.busName, "example.tastomat.DemoTastomat");
    EXPECT_EQ(request.objectPath, "/example/tastomat/DemoTastomat");
    EXPECT_EQ(request.interfaceName, "example.tastomat.DemoTastomat.Board");
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.signature, c.signature);
    EXPECT_EQ(request.numbers, c.numbers);
    EXPECT_EQ(request.strings, c.strings);
    // It waits its turn at most the turn's wait, and the panel's answer as
    // long as the queue and the action may take.
    const std::int64_t waitNs = request.giveUpAtNs - before;
    EXPECT_GE(waitNs, std::int64_t{turnWaitMs} * 1'000'000);
    EXPECT_LT(waitNs, std::int64_t{turnWaitMs + 5000} * 1'000'000);
    EXPECT_GT(request.callTimeoutMs, turnWaitMs);
  }
}

TEST(CompanionWithThePanel, EachWayTheCallEndsHasItsExitCodeAndMessage) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Turn turn;
    int code;
    std::string out;
    std::string err;  // a part of it; empty: nothing at all
  };
  const std::vector<Case> cases{
      {"done", {"on", "6"}, answered(ExitCode::Done, ""), 0, "", ""},
      {"inputs read",
       {"inputs"},
       answered(ExitCode::Done, "", {"2,50", "4,99", "OFFEN", "GESCHLOSSEN"}),
       0,
       "Analogeingang 1: 2,50 V\nAnalogeingang 2: 4,99 V\nDigitaleingang 1: OFFEN\n"
       "Digitaleingang 2: GESCHLOSSEN\n",
       ""},
      {"inputs as json",
       {"inputs", "--json"},
       answered(ExitCode::NotDone, "Die Eingänge konnten nicht alle gelesen werden.",
                {"2,50", "--.--", "---", "---"}),
       1,
       "{\"analog\":[2.5,null],\"digital\":[null,null]}\n",
       "tastomat-ctl: Die Eingänge konnten nicht alle gelesen werden.\n"},
      {"may have switched",
       {"on", "6"},
       answered(ExitCode::MayHaveSwitched,
                "Aktion: Device 06 EIN\r\rDevice 06 wurde möglicherweise eingeschaltet."),
       3,
       "",
       "tastomat-ctl: Aktion: Device 06 EIN\nDevice 06 wurde möglicherweise eingeschaltet.\n"},
      {"board away",
       {"off", "2"},
       answered(ExitCode::Unreachable, "nicht erreichbar"),
       4,
       "",
       "nicht erreichbar"},
      {"an answer nobody knows",
       {"on", "6"},
       answered(static_cast<ExitCode>(42), ""),
       3,
       "",
       "möglicherweise ausgeführt"},
      {"no answer to a switch",
       {"on", "6"},
       ofKind(TurnKind::NoAnswer),
       3,
       "",
       "möglicherweise ausgeführt"},
      {"no answer to the inputs",
       {"inputs"},
       ofKind(TurnKind::NoAnswer),
       1,
       "",
       "nicht gelesen werden"},
      {"the board stayed taken",
       {"group", "1", "on"},
       ofKind(TurnKind::GaveUp),
       1,
       "",
       "tastomat-ctl: Das AVR-NET-IO-Board wird gerade von einem anderen Programm benutzt! Die "
       "Aktion wurde nicht ausgeführt!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInBus bus(c.turn);
    const CtlRun run = runWith(bus, c.args, PanelSettings{});
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_TRUE(run.driving.empty()) << "the board is the panel's";
  }
}

TEST(Companion, NothingIsAskedOrSentBeforeTheRightPassword) {
  struct Case {
    std::vector<std::string> args;
    std::string entered;
    int code;
    bool asked;
  };
  const std::vector<Case> cases{
      {{"on", "6"}, "PFAU", 5, true},    {{"on", "6"}, "", 5, true},
      {{"on", "9"}, password, 2, false},  // a usage error asks nothing
      {{"--help"}, password, 0, false},  {{"--version"}, password, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.entered);
    StandInBus bus(answered(ExitCode::Done, ""));
    const CtlRun run = runWith(bus, c.args, PanelSettings{}, c.entered);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.passwordAsked, c.asked);
    EXPECT_TRUE(bus.requests.empty());
    EXPECT_TRUE(run.driving.empty());
  }
  StandInBus bus(answered(ExitCode::Done, ""));
  const CtlRun wrong = runWith(bus, {"on", "6"}, PanelSettings{}, "PFAU");
  EXPECT_EQ(wrong.err,
            "tastomat-ctl: Es wurde ein falsches Passwort eingegeben!\nEin Neustart des "
            "Programms ist erforderlich!\n");
  EXPECT_EQ(wrong.out, "");
}

// --- without the panel: the command drives the board --------------------------------------

TEST(CompanionAlone, ItReleasesTheKeysPressesAndReadsOnOneConnection) {
  for (const TurnKind kind : {TurnKind::NoBus, TurnKind::OwnName}) {
    SCOPED_TRACE(kind == TurnKind::NoBus ? "no bus" : "the name its own");
    const RuntimeDir runtime;
    BoardsimProcess sim({"--adc1", "512"});
    StandInBus bus(ofKind(kind));
    const CtlRun run = runWith(bus, {"on", "6", "--press-ms", "250"}, boardAt(sim.port()));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(commandTexts(sim), joined({startRelease, pressDevice06On, query}));
    EXPECT_EQ(run.driving, (std::vector<bool>{true, false}));
    EXPECT_EQ(bus.ended, 1) << "the name is given up";
  }
}

TEST(CompanionAlone, TheInputsArePrintedAsThePanelShowsThem) {
  const RuntimeDir runtime;
  BoardsimProcess sim({"--adc1", "512", "--adc2", "1023", "--port1", "1", "--port2", "0"});
  StandInBus bus(ofKind(TurnKind::NoBus));
  const CtlRun run = runWith(bus, {"inputs", "--json"}, boardAt(sim.port()));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "{\"analog\":[2.5,4.99],\"digital\":[\"OFFEN\",\"GESCHLOSSEN\"]}\n");
  EXPECT_EQ(commandTexts(sim), joined({startRelease, query}));
}

// The log line before the message names the cause, with the system's text.
TEST(CompanionAlone, ABoardThatIsAwayEndsWithNotReachableAndNothingSent) {
  const RuntimeDir runtime;
  StandInBus bus(ofKind(TurnKind::NoBus));
  const int port = test::unusedLoopbackPort();
  const CtlRun run = runWith(bus, {"on", "6"}, boardAt(port));
  EXPECT_EQ(run.code, 4);
  EXPECT_EQ(run.err, "tastomat-ctl: board 127.0.0.1:" + std::to_string(port) +
                         ": connect failed: connection refused (" + std::strerror(ECONNREFUSED) +
                         ")\n"
                         "tastomat-ctl: Das AVR-NET-IO-Board kann nicht gefunden werden! Die "
                         "Aktion wurde nicht ausgeführt!\n");
}

TEST(CompanionAlone, ItWaitsWhileAnotherProgramHoldsTheLock) {
  const RuntimeDir runtime;
  BoardsimProcess sim;
  const PanelSettings settings = boardAt(sim.port());
  BoardLock other(settings.boardAddress, settings.boardPort);
  ASSERT_EQ(other.tryTake(), BoardLock::Try::Held);

  std::atomic<bool> ended{false};
  CtlRun run;
  std::thread command([&] {
    StandInBus bus(ofKind(TurnKind::NoBus));
    run = runWith(bus, {"on", "6", "--press-ms", "250"}, settings);
    ended = true;
  });
  // While the other program holds it, nothing reaches the board.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(ended);
  for (const SimLogEntry& entry : sim.readLog()) {
    EXPECT_NE(entry.text, "#connect") << sim.logText();
  }
  other.release();
  command.join();
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(commandTexts(sim), joined({startRelease, pressDevice06On, query}));
}

// The plug is pulled while Device 06's key is down.
class PullPlugWhenKeyDown final : public LinkObserver {
 public:
  explicit PullPlugWhenKeyDown(BoardsimProcess& sim) : sim_(sim) {}
  void sent(std::string_view command) override {
    if (!pulled_ && command.rfind("setport 4.1", 0) == 0) {
      pulled_ = true;
      EXPECT_TRUE(sim_.setControl("unplugged", "1"));
    }
  }

 private:
  BoardsimProcess& sim_;
  bool pulled_ = false;
};

TEST(CompanionAlone, AKeyItCouldNotLetGoOfIsNotPromisedToBeLetGo) {
  const RuntimeDir runtime;
  BoardsimProcess sim;
  StandInBus bus(ofKind(TurnKind::NoBus));
  PullPlugWhenKeyDown pull(sim);
  const CtlRun run = runWith(
      bus, {"on", "6", "--press-ms", "1000"}, boardAt(sim.port()), password, [] { return false; },
      &pull);
  EXPECT_EQ(run.code, 3) << run.err;
  // The command ends: nobody lets go of the key when the board is back.
  EXPECT_EQ(run.err.find("sobald das Board wieder erreichbar ist"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Die Taste ist möglicherweise noch gedrückt"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Device 06 wurde möglicherweise eingeschaltet."), std::string::npos)
      << run.err;
}

TEST(CompanionAlone, AStopInAGroupEndsAfterThePressInProgress) {
  const RuntimeDir runtime;
  BoardsimProcess sim;
  StandInBus bus(ofKind(TurnKind::NoBus));
  // The stop comes once the group's second press has begun.
  const auto pressesBegun = [&sim] {
    int begun = 0;
    for (const SimLogEntry& entry : sim.commands()) {
      begun += entry.text == "setport 8.0" ? 1 : 0;
    }
    return begun / 2;  // each press sets output 8 twice
  };
  const CtlRun run = runWith(bus, {"group", "1", "off", "--press-ms", "250"}, boardAt(sim.port()),
                             password, [&] { return pressesBegun() >= 1; });
  EXPECT_EQ(run.code, 3) << run.err;
  std::vector<std::string> sent = commandTexts(sim);
  ASSERT_GE(sent.size(), startRelease.size() + 8);
  EXPECT_EQ(sent.size(), startRelease.size() + 8) << "no further press starts";
  // A stop is told as a stop: the link did not break.
  EXPECT_EQ(run.err.rfind("tastomat-ctl: Die Aktion wurde abgebrochen.\n", 0), 0U) << run.err;
  EXPECT_EQ(run.err.find("unterbrochen"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Device 01 wurde ausgeschaltet."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nicht geschaltet"), std::string::npos) << run.err;
}

// A second Ctrl+C while a key is down: the press is given up where it stands
// (not run to its end), one new connection lets go of the key, and the run
// ends with what was done.
TEST(CompanionAlone, ASecondStopGivesUpThePressAfterOneReleaseTry) {
  const RuntimeDir runtime;
  BoardsimProcess sim;
  StandInBus bus(ofKind(TurnKind::NoBus));
  // Both stops come once Device 01's key is down (channel output 3 on).
  class StopTwiceAtKeyDown final : public LinkObserver {
   public:
    void sent(std::string_view command) override {
      stopped = stopped || command.rfind("setport 3.1", 0) == 0;
    }
    bool stopped = false;
  } stops;
  CtlRun run;
  std::ostringstream out;
  std::ostringstream err;
  CompanionIo io{out, err, [] { return std::optional<std::string>(password); }};
  CompanionSeams seams{bus};
  seams.stopRequested = [&] { return stops.stopped; };
  seams.giveUpRequested = [&] { return stops.stopped; };
  seams.watcher = &stops;
  run.code =
      runCompanion({"group", "1", "on", "--press-ms", "2000"}, boardAt(sim.port()), io, seams);
  run.err = err.str();

  EXPECT_EQ(run.code, 3) << run.err;
  // Device 01's press up to its key-down, then the key let go on a new
  // connection, channel before row; nothing else.
  EXPECT_EQ(commandTexts(sim), joined({startRelease,
                                       {"setport 7.0", "setport 8.0", "setport 1.1", "setport 3.1"},
                                       {"setport 3.0", "setport 1.0"}}));
  // The key-down and its release came on different connections.
  std::string connection;
  std::map<std::string, std::string> cameOn;
  for (const SimLogEntry& entry : sim.readLog()) {
    if (entry.text.rfind("#connection ", 0) == 0) {
      connection = entry.text;
    } else if (entry.isCommand()) {
      cameOn[entry.text] = connection;
    }
  }
  EXPECT_NE(cameOn["setport 3.1"], cameOn["setport 3.0"]) << sim.logText();
  EXPECT_EQ(run.err.rfind("tastomat-ctl: Die Aktion wurde abgebrochen.\n", 0), 0U) << run.err;
  EXPECT_NE(run.err.find("Device 01 wurde möglicherweise eingeschaltet."), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Die Taste ist wieder losgelassen."), std::string::npos) << run.err;
}

// A stop during a single press: the press ends whole, its query does not
// run, and the exit code says the socket switched.
TEST(CompanionAlone, AStopDuringAPressRunsNoQuery) {
  const RuntimeDir runtime;
  BoardsimProcess sim;
  StandInBus bus(ofKind(TurnKind::NoBus));
  class KeyDown final : public LinkObserver {
   public:
    void sent(std::string_view command) override {
      down = down || command.rfind("setport 4.1", 0) == 0;
    }
    bool down = false;
  } key;
  const CtlRun run = runWith(
      bus, {"on", "6", "--press-ms", "250"}, boardAt(sim.port()), password,
      [&] { return key.down; }, &key);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(commandTexts(sim), joined({startRelease, pressDevice06On}));
  EXPECT_EQ(run.err.rfind("tastomat-ctl: Die Aktion wurde abgebrochen.\n", 0), 0U) << run.err;
  EXPECT_NE(run.err.find("Device 06 wurde eingeschaltet."), std::string::npos) << run.err;
}

// A stop in the pause after a group's press: no further press starts, and
// the exit code says a socket was switched while others were not.
TEST(CompanionAlone, AStopInAGroupsPauseStartsNoFurtherPress) {
  const RuntimeDir runtime;
  BoardsimProcess sim;
  StandInBus bus(ofKind(TurnKind::NoBus));
  // The stop comes 200 ms into the 500 ms pause after Device 01's press.
  class PressEnd final : public LinkObserver {
   public:
    void replied(std::string_view command, std::string_view /*reply*/) override {
      if (keyUp && !endedAt && command.rfind("setport 8.0", 0) == 0) {
        endedAt = monotonicNowNs();
      }
    }
    void sent(std::string_view command) override {
      keyUp = keyUp || command.rfind("setport 3.0", 0) == 0;
    }
    bool keyUp = false;
    std::optional<Nanoseconds> endedAt;
  } press;
  const CtlRun run = runWith(
      bus, {"group", "1", "on", "--press-ms", "1000"}, boardAt(sim.port()), password,
      [&] { return press.endedAt && monotonicNowNs() - *press.endedAt > 200 * nsPerMs; }, &press);
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_EQ(commandTexts(sim),
            joined({startRelease,
                    {"setport 7.0", "setport 8.0", "setport 1.1", "setport 3.1", "setport 3.0",
                     "setport 1.0", "setport 7.0", "setport 8.0"}}));
  EXPECT_NE(run.err.find("Device 01 wurde eingeschaltet."), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tastomat

// SPDX-License-Identifier: MIT
// A hostile board never hangs, crashes or fools the program: each of boardsim's
// faults against each action, through the real flow and board code, one test
// per row; then boards that answer late, restart or go away for good.
//
// Every row checks that the program ends once with exit code 0; that each event
// is handled within (reads x reply time-out) + (connects x connect time-out) +
// the action's pauses (twice, for a redo) + a generous margin; that every
// button a press disabled is enabled again; that a lost link is followed by one
// new connection and the action from its start; that the input displays show
// what the reply rules give for each command's own reply, or no reading; that
// the bytes read are the board's own; and that an action that did not reach the
// board, and only such an action, is reported in a message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/flow.h"
#include "app/login.h"
#include "board/commands.h"
#include "board/reply_check.h"
#include "panel/action_report.h"
#include "panel/input_display.h"
#include "panel/layout.h"
#include "panel/problem_boxes.h"
#include "sim/event_log.h"
#include "tests/fault/exchange_recorder.h"
#include "tests/scripted/scripted_platform.h"
#include "tests/support/boardsim_process.h"
#include "tests/support/loopback_port.h"

namespace tastomat {
namespace {

using test::Exchange;
using test::RecordingSocketOps;
using test::ScriptedPlatform;
using test::unusedLoopbackPort;

// Short times keep the suite quick; presses run at the slider's minimum.
constexpr int replyTimeoutMs = 150;
constexpr int connectTimeoutMs = 500;
constexpr int pressDurationMs = 250;
constexpr int halfPressMs = pressDurationMs / 2;
constexpr int pressPausesMs = 6 * halfPressMs + pressDurationMs;
constexpr int closingPauseMs = 100;
// Every run first lets go of any key an earlier run may have left held.
constexpr int startUpRelease = 6;
constexpr int startUpCommands = startUpRelease + 4;  // and the first input query
// A slow drip: each byte of a reply later than the old 100 ms gap; the whole
// reply (six bytes at most) well inside the one reply time-out of its row.
constexpr int dripGapMs = 200;
constexpr int dripReplyTimeoutMs = 2000;
// Generous: the machine is shared. A hang or an ignored time-out is far beyond.
constexpr int marginMs = 1500;
constexpr int readSlackMs = 1000;

// What the board reports: none of it looks like what an empty reply shows.
const std::vector<std::string> boardInputs{"--adc1",  "512", "--adc2",  "1023",
                                           "--port1", "1",   "--port2", "1"};

enum class Action { StartUp, Press, Group79, Group87, Query89, AutoQuery, Close };

struct ActionRow {
  Action action;
  const char* name;
  int commands;  // board commands the action sends after the start-up query
  int faultAt;   // the connection's command at which a mid-action fault strikes
};

constexpr ActionRow actionRows[] = {
    {Action::StartUp, "StartUp", 0, startUpRelease + 2},  // inside the first query
    {Action::Press, "Press", 8 + 4, startUpCommands + 3},
    {Action::Group79, "Group79", 4 * 8 + 4, startUpCommands + 8 + 3},
    {Action::Group87, "Group87", 8 * 8, startUpCommands + 4 * 8 + 3},  // first key of remote 2
    {Action::Query89, "Query89", 4, startUpCommands + 2},
    {Action::AutoQuery, "AutoQuery", 2 * 4, startUpCommands + 4 + 2},  // in the second tick
    {Action::Close, "Close", 0, 3},  // the fault is live when the window closes
};

constexpr int pressedButton = 56;  // "Device 06" EIN

enum class Fault {
  Silent,
  SilentMid,
  CloseMid,
  ResetMid,
  CloseAtAccept,
  ResetAtAccept,
  Split,
  Drip,
  Reply101,
  Reply150,
  Reply4096,
  Junk,
  LateReply,
  NoAccept,
  Refused,
  ConnectHangs,
};

struct FaultRow {
  Fault fault;
  const char* name;
};

// clang-format off
constexpr FaultRow connectedFaults[] = {
    {Fault::Silent, "Silent"},
    {Fault::SilentMid, "SilentMid"},
    {Fault::CloseMid, "CloseMid"},
    {Fault::ResetMid, "ResetMid"},
    {Fault::CloseAtAccept, "CloseAtAccept"},
    {Fault::ResetAtAccept, "ResetAtAccept"},
    {Fault::Split, "Split"},
    {Fault::Drip, "Drip"},
    {Fault::Reply101, "Reply101"},
    {Fault::Reply150, "Reply150"},
    {Fault::Reply4096, "Reply4096"},
    {Fault::Junk, "Junk"},
    {Fault::LateReply, "LateReply"},
    {Fault::NoAccept, "NoAccept"},
};
// clang-format on

struct Row {
  FaultRow fault;
  ActionRow action;
};

std::string rowName(const Row& row) {
  return std::string(row.fault.name) + "_" + row.action.name;
}

// Names the row in test listings (and so in ctest's test names).
void PrintTo(const Row& row, std::ostream* out) {
  *out << rowName(row);
}

// The 64-command group is the 32-command one at twice the time: it runs with
// the faults that strike inside it, and with junk.
bool wanted(Fault fault, Action action) {
  if (action == Action::Group87) {
    return fault == Fault::SilentMid || fault == Fault::CloseMid || fault == Fault::ResetMid ||
           fault == Fault::Junk;
  }
  if (fault == Fault::NoAccept) {
    return action != Action::Group79;  // a silent board's slowest row, already covered
  }
  // Variants of other rows' faults: the quick actions are enough.
  if (fault == Fault::CloseAtAccept || fault == Fault::ResetAtAccept || fault == Fault::Drip) {
    return action != Action::Group79;
  }
  return true;
}

std::vector<Row> allRows() {
  std::vector<Row> rows;
  for (const FaultRow& fault : connectedFaults) {
    for (const ActionRow& action : actionRows) {
      if (wanted(fault.fault, action.action)) {
        rows.push_back({fault, action});
      }
    }
  }
  rows.push_back({{Fault::Refused, "Refused"}, actionRows[0]});
  rows.push_back({{Fault::ConnectHangs, "ConnectHangs"}, actionRows[0]});
  return rows;
}

enum class Outcome { MainLoop, NotFound, Either };

Outcome outcomeOf(Fault fault) {
  switch (fault) {
    case Fault::Refused:
    case Fault::ConnectHangs:
      return Outcome::NotFound;
    case Fault::ResetAtAccept:
      // A reset that arrives before the connect is seen to finish fails it: the
      // board is "not found", as right as a connection whose reads all fail.
      return Outcome::Either;
    default:
      return Outcome::MainLoop;
  }
}

std::vector<std::string> boardsimArgs(Fault fault, int faultAt) {
  const std::string at = std::to_string(faultAt);
  switch (fault) {
    case Fault::Silent:
      return {"--silent"};
    case Fault::SilentMid:
      return {"--silent-after", at};
    case Fault::CloseMid:
      return {"--close-after", at};
    case Fault::ResetMid:
      return {"--reset-after", at};
    case Fault::CloseAtAccept:
      return {"--close-after", "0"};
    case Fault::ResetAtAccept:
      return {"--reset-after", "0"};
    case Fault::Split:
      return {"--split"};
    case Fault::Drip:  // each byte of a reply comes later than a read waits
      return {"--split", "--split-gap-ms", std::to_string(dripGapMs)};
    case Fault::Reply101:
      return {"--oversize", "101"};
    case Fault::Reply150:
      return {"--oversize", "150"};
    case Fault::Reply4096:
      return {"--oversize", "4096"};
    case Fault::Junk:
      return {"--junk"};
    case Fault::LateReply:
      return {"--delay-ms", std::to_string(replyTimeoutMs + 100)};
    case Fault::NoAccept:
      return {"--no-accept"};
    case Fault::ConnectHangs:
      return {"--backlog-full"};
    case Fault::Refused:
      break;
  }
  return {};
}

// boardsim's log escapes bytes as \xNN; a reply too long to log whole ends in
// "\...(N bytes)" and is, without junk, padded with 'x' (the oversize filler).
std::string unescapeReply(const std::string& shown) {
  std::string bytes;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown.compare(i, 5, "\\...(") == 0) {
      const std::size_t total = std::stoul(shown.substr(i + 5));
      bytes.resize(total, 'x');
      break;
    }
    if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += shown[i];
    }
  }
  return bytes;
}

std::string printable(const std::string& bytes) {
  return sim::escapeBytes(bytes);
}

std::string printable(const std::optional<std::string>& bytes) {
  return bytes ? printable(*bytes) : std::string("(none)");
}

// One handled event: from the moment waitEvent returned it until the next wait
// (or the shutdown) began.
struct Pass {
  Event event;
  std::int64_t startUsec = 0;
  std::int64_t endUsec = 0;
  bool contains(std::int64_t usec) const { return usec >= startUsec && usec <= endUsec; }
};

class FaultPlatform : public ScriptedPlatform {
 public:
  std::vector<Pass> passes;              // the login's event first: its pass holds the start-up
  std::vector<std::size_t> boxesInPass;  // message boxes shown in each pass
  std::vector<std::string> lastBoxInPass;

  Event waitEvent(int timeoutMs) override {
    endPass();
    const Event event = ScriptedPlatform::waitEvent(timeoutMs);
    passes.push_back({event, monotonicUsecNow(), 0});
    boxesInPass.push_back(0);
    lastBoxInPass.emplace_back();
    return event;
  }
  void messageBox(const std::string& title, const std::string& text) override {
    if (!boxesInPass.empty()) {
      ++boxesInPass.back();
      lastBoxInPass.back() = text;
    }
    ScriptedPlatform::messageBox(title, text);
  }
  void shutdown() override {
    endPass();
    ScriptedPlatform::shutdown();
  }

 private:
  void endPass() {
    if (!passes.empty() && passes.back().endUsec == 0) {
      passes.back().endUsec = monotonicUsecNow();
    }
  }
};

void scriptAction(Action action, ScriptedPlatform& p) {
  const auto atMinimum = [](ScriptedPlatform& sp) {
    sp.userSetState(controlId::pressDurationSlider, pressDurationMs);
  };
  switch (action) {
    case Action::StartUp:
      break;  // the empty script then asks to close
    case Action::Press:
      p.push(Event{EventKind::None}, atMinimum);
      p.pushControl(pressedButton);
      break;
    case Action::Group79:
      p.push(Event{EventKind::None}, atMinimum);
      p.pushControl(79);
      break;
    case Action::Group87:
      p.push(Event{EventKind::None}, atMinimum);
      p.pushControl(87);
      break;
    case Action::Query89:
      p.pushControl(controlId::queryButton);
      break;
    case Action::AutoQuery:
      p.push(Event{EventKind::None},
             [](ScriptedPlatform& sp) { sp.userSetState(controlId::autoQueryCheck, 1); });
      p.pushTick(pollTimerId);
      p.pushTick(pollTimerId);
      break;
    case Action::Close:
      p.pushClose();
      break;
  }
}

// The nominal pauses of handling this event at the slider's minimum.
int pausesOf(const Event& event) {
  if (event.kind == EventKind::CloseRequest) {
    return closingPauseMs;
  }
  if (event.kind != EventKind::Control) {
    return 0;
  }
  switch (event.controlId) {
    case pressedButton:
      return pressPausesMs;
    case 79:
      return 4 * (pressPausesMs + halfPressMs);
    case 87:
      return 8 * (pressPausesMs + halfPressMs);
    default:
      return 0;
  }
}

// Ends the test process if the program has not ended in time: a hang shows as a
// named failure instead of a ctest time-out.
class Watchdog {
 public:
  Watchdog(std::string row, std::chrono::milliseconds limit)
      : thread_([this, row = std::move(row), limit] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "fault row %s: the program did not end within %lld ms (hang)\n",
                         row.c_str(), static_cast<long long>(limit.count()));
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: it uses the members above
};

// The board inputs as the display shows them (512 and 1023 counts, both digital
// inputs open): what every query of a healthy board must show.
const std::vector<std::pair<int, std::string>> boardDisplay{
    {36, "2,50"}, {37, "4,99"}, {28, "OFFEN"}, {29, "OFFEN"}};

// The program run against one board, and everything that was seen of it.
struct FaultRun {
  std::optional<BoardsimProcess> board;
  int port = 0;
  FaultPlatform platform;
  RecordingSocketOps ops;
  int exitCode = -1;
  int replyTimeout = replyTimeoutMs;

  // Starts boardsim with these switches (none: no board, the port refuses).
  explicit FaultRun(std::optional<std::vector<std::string>> boardArgs) {
    port = unusedLoopbackPort();
    if (boardArgs) {
      std::vector<std::string> args = *boardArgs;
      args.insert(args.end(), boardInputs.begin(), boardInputs.end());
      port = board.emplace(args).port();
    }
    platform.pushControl(loginControl::loginButton, [](ScriptedPlatform& sp) {
      sp.userSetText(loginControl::passwordField, "pfau");
    });
  }

  void run(const std::string& name, int worstMs) {
    const auto settings = [this] {
      PanelSettings s{};
      s.boardAddress = "127.0.0.1";
      s.boardPort = port;
      s.replyTimeoutMs = replyTimeout;
      s.connectTimeoutMs = connectTimeoutMs;
      return s;
    };
    Watchdog watchdog(name, std::chrono::milliseconds(worstMs));
    exitCode = runProgram(platform, settings, ops, &ops);
  }

  bool reachedLoop() const { return !platform.callsStartingWith("openWindow 590x510").empty(); }
  const test::ScriptedControl& control(int id) { return platform.topWindow()->controls.at(id); }

  std::vector<Exchange> exchangesIn(const Pass& pass) const {
    std::vector<Exchange> in;
    // The link's own release tries run between events: no action's doing.
    std::copy_if(
        ops.exchanges.begin(), ops.exchanges.end(), std::back_inserter(in),
        [&](const Exchange& e) { return pass.contains(e.readStartUsec) && !e.releaseTry; });
    return in;
  }
  long connectsIn(const Pass& pass) const {
    return std::count_if(
        ops.connections.begin(), ops.connections.end(),
        [&](const test::Connection& c) { return pass.contains(c.openedUsec) && !c.releaseTry; });
  }
};

std::string describe(const FaultRun& run) {
  std::string out;
  for (const Exchange& e : run.ops.exchanges) {
    out += "  [" + std::to_string(e.connection) + "] " + printable(e.command) + " -> " +
           printable(e.reply).substr(0, 60) + " (" +
           std::to_string((e.readEndUsec - e.readStartUsec) / 1000) + " ms)\n";
  }
  const std::vector<Pass>& passes = run.platform.passes;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    out += "  pass " + std::to_string(i) + ": event kind " +
           std::to_string(static_cast<int>(passes[i].event.kind)) + ", control " +
           std::to_string(passes[i].event.controlId) + ", " +
           std::to_string((passes[i].endUsec - passes[i].startUsec) / 1000) + " ms\n";
  }
  return out;
}

// --- checks every row makes --------------------------------------------------

void expectEndsOnceWithZero(const FaultRun& run) {
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_FALSE(run.platform.calls.empty());
  EXPECT_EQ(run.platform.calls.back(), "shutdown");
  EXPECT_EQ(std::count(run.platform.calls.begin(), run.platform.calls.end(), "shutdown"), 1);
}

// Every read ends within the one reply time-out of its command, however the
// reply comes; every event within its reads, connects and pauses (a redo
// repeats the pauses) and a margin.
void expectBoundedTime(const FaultRun& run) {
  for (const Exchange& e : run.ops.exchanges) {
    EXPECT_LE((e.readEndUsec - e.readStartUsec) / 1000, run.replyTimeout + readSlackMs)
        << "read after " << printable(e.command);
  }
  for (std::size_t i = 0; i < run.platform.passes.size(); ++i) {
    const Pass& pass = run.platform.passes[i];
    ASSERT_GT(pass.endUsec, 0) << "pass " << i << " never ended";
    const long reads = static_cast<long>(run.exchangesIn(pass).size());
    const long nominalMs = reads * run.replyTimeout + run.connectsIn(pass) * connectTimeoutMs +
                           2 * pausesOf(pass.event);
    EXPECT_LE((pass.endUsec - pass.startUsec) / 1000, nominalMs + marginMs + nominalMs / 4)
        << "pass " << i << " (event kind " << static_cast<int>(pass.event.kind) << ", control "
        << pass.event.controlId << ", " << reads << " reads)";
  }
}

// Each button a press disabled is enabled again before the loop waits.
void expectButtonsEnabled(FaultRun& run) {
  bool disabled[100] = {};
  for (const std::string& call : run.platform.calls) {
    int id = 0;
    int on = 0;
    if (std::sscanf(call.c_str(), "setEnabled %d %d", &id, &on) == 2 && id >= 47 && id <= 62) {
      disabled[id] = on == 0;
    } else if (call.rfind("waitEvent", 0) == 0 || call == "shutdown") {
      for (int b = 47; b <= 62; ++b) {
        EXPECT_FALSE(disabled[b]) << "button " << b << " still disabled at: " << call;
      }
    }
  }
  for (const auto& [id, control] : run.platform.topWindow()->controls) {
    if (control.spec.kind == ControlKind::PushButton) {
      EXPECT_TRUE(control.enabled) << "button " << id;
    }
  }
}

bool isReleaseCommand(const std::string& command) {
  return command.size() == 16 && command.rfind("setport ", 0) == 0 && command[8] >= '1' &&
         command[8] <= '6' && command.compare(9, 2, ".0") == 0;
}

// Commands go out whole; after a lost link the next command, if any, opens the
// action again from its start, on a new connection.
void expectRedoFromTheStart(const FaultRun& run) {
  EXPECT_EQ(run.ops.halfCommands, std::vector<std::string>{});
  const auto& exchanges = run.ops.exchanges;
  for (std::size_t i = 0; i + 1 < exchanges.size(); ++i) {
    if (exchanges[i].reply) {
      continue;
    }
    EXPECT_GT(exchanges[i + 1].connection, exchanges[i].connection) << "exchange " << i + 1;
    // A key that may have been left down is let go first.
    std::size_t n = i + 1;
    while (n < exchanges.size() && isReleaseCommand(exchanges[n].command)) {
      ++n;
    }
    if (n == exchanges.size() || (n > i + 1 && !exchanges[n - 1].reply)) {
      continue;
    }
    const std::string& next = exchanges[n].command;
    EXPECT_TRUE(next == getAdc1Command || next.rfind("setport 7.", 0) == 0)
        << "after a lost link came " << printable(next);
  }
  // A query's commands follow in order while they are answered.
  for (std::size_t i = 0; i + 1 < exchanges.size(); ++i) {
    const std::string_view order[] = {getAdc1Command, getAdc2Command, getPort1Command,
                                      getPort2Command};
    for (std::size_t k = 0; k + 1 < 4; ++k) {
      if (exchanges[i].command == order[k] && exchanges[i].reply) {
        EXPECT_EQ(exchanges[i + 1].command, order[k + 1]) << "exchange " << i + 1;
      }
    }
  }
}

// What an input shows of its exchange: the reply, unless none came, the board
// refused the command, or only its start came before the time-out.
Reading readingOf(const Exchange& e) {
  if (!e.reply || checkReply(e.command, *e.reply) == LinkCause::CommandRefused ||
      (e.reply->find('\n') == std::string::npos && e.reply->size() < replyAreaSize)) {
    return std::nullopt;
  }
  return e.reply;
}

// Whether the board answered as the exchange's command allows: a setport
// with ACK, a query with a reading.
bool answeredAsAllowed(const Exchange& e) {
  return e.reply && (parseSetport(e.command) ? checkReply(e.command, *e.reply) == LinkCause::None
                                             : readingOf(e).has_value());
}

// The readings one query attempt gave: the exchanges from a GETADC 1 on, each
// with its own reply, until the first without one.
InputReadings readingsFrom(const std::vector<Exchange>& exchanges, std::size_t first) {
  InputReadings readings;
  Reading* slots[] = {&readings.analog[0], &readings.analog[1], &readings.digital[0],
                      &readings.digital[1]};
  std::size_t k = 0;
  bool all = true;
  for (std::size_t i = first; i < exchanges.size() && k < 4; ++i, ++k) {
    *slots[k] = readingOf(exchanges[i]);
    all = all && slots[k]->has_value();
    if (!exchanges[i].reply) {
      break;
    }
  }
  readings.reached = k == 4 && all;
  return readings;
}

// Records display calls as the scripted platform words them.
class DisplayCalls : public Controls {
 public:
  std::vector<std::string> calls;
  void setEnabled(int, bool) override {}
  void setText(int id, const std::string& text) override {
    calls.push_back("setText " + std::to_string(id) + " '" + text + "'");
  }
  void setTextColour(int id, Rgb c) override {
    calls.push_back("setTextColour " + std::to_string(id) + " " + std::to_string(c.r) + "," +
                    std::to_string(c.g) + "," + std::to_string(c.b));
  }
  void resetTextColour(int id) override {
    calls.push_back("resetTextColour " + std::to_string(id));
  }
};

bool isDisplayCall(const std::string& call) {
  for (const auto& ids : {analogValueIds, digitalStateIds}) {
    for (int id : ids) {
      const std::string suffix = std::to_string(id) + " ";
      if (call.rfind("setText " + suffix, 0) == 0 ||
          call.rfind("setTextColour " + suffix, 0) == 0 ||
          call == "resetTextColour " + std::to_string(id)) {
        return true;
      }
    }
  }
  return false;
}

// Whether a channel output went on in the press where the pass's action
// stopped: after the last press that ended whole (7.0 and 8.0 answered).
bool keyWentDownInLastPress(const std::vector<Exchange>& exchanges) {
  std::size_t from = 0;
  for (std::size_t k = 1; k < exchanges.size(); ++k) {
    if (exchanges[k].command.rfind("setport 8.0", 0) == 0 && exchanges[k].reply &&
        exchanges[k - 1].command.rfind("setport 7.0", 0) == 0 && exchanges[k - 1].reply) {
      from = k + 1;
    }
  }
  return std::any_of(exchanges.begin() + static_cast<std::ptrdiff_t>(from), exchanges.end(),
                     [](const Exchange& e) {
                       return e.command.size() > 10 && e.command.rfind("setport ", 0) == 0 &&
                              e.command[8] >= '3' && e.command[8] <= '6' &&
                              e.command.compare(9, 2, ".1") == 0;
                     });
}

// Whether the pass's action reached the board: its last exchange was answered
// as its command allows. (A failed action ends at a read without reply, or a
// reply that failed its check, or had no exchange at all.)
bool reachedBoard(const std::vector<Exchange>& exchanges) {
  return !exchanges.empty() && answeredAsAllowed(exchanges.back());
}

// Whether the pass's action failed on a reply it got (refused, wrong), not on
// one that never came: its box says the board did not confirm a command.
bool failedOnAReply(const std::vector<Exchange>& exchanges) {
  return !exchanges.empty() && exchanges.back().reply.has_value();
}

bool usesBoard(const Event& event, bool autoQuery) {
  if (event.kind == EventKind::TimerTick) {
    return autoQuery;
  }
  if (event.kind != EventKind::Control) {
    return false;
  }
  return (event.controlId >= 47 && event.controlId <= 62) || event.controlId == 79 ||
         event.controlId == 80 || event.controlId == 83 || event.controlId == 84 ||
         event.controlId == 87 || event.controlId == 88 ||
         event.controlId == controlId::queryButton;
}

// What the automatic query's failure says: no action failed, the inputs just
// stay unknown (after a lost link, or a reply the board did not confirm with).
std::string automaticQueryText(bool unconfirmed) {
  ActionReport report;
  report.automatic = true;
  report.inputsUnread = true;
  report.unconfirmed = unconfirmed;
  return failureMessage(report);
}

// Per pass, what the displays show and whether the user is told: a query's
// readings are its last attempt's replies (none for a reply that never came);
// an action that did not reach the board shows no reading and one box, except
// that automatic queries tell once until the board answers again. A pass
// whose automatic query made no try at all (waiting its turn) shows nothing.
void expectDisplaysAndBoxes(FaultRun& run, bool autoQuery) {
  const PanelSettings settings{};
  InputDisplay display;
  DisplayCalls expected;
  bool told = false;
  const std::vector<Pass>& passes = run.platform.passes;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const Pass& pass = passes[i];
    const bool startUp = i == 0;
    if (!startUp && !usesBoard(pass.event, autoQuery)) {
      EXPECT_EQ(run.platform.boxesInPass[i], 0u) << "pass " << i;
      continue;
    }
    const std::vector<Exchange> exchanges = run.exchangesIn(pass);
    const bool automatic = startUp || pass.event.kind == EventKind::TimerTick;
    if (automatic && exchanges.empty() && run.connectsIn(pass) == 0) {
      EXPECT_EQ(run.platform.boxesInPass[i], 0u) << "pass " << i << " waited its turn";
      continue;
    }
    std::size_t lastQuery = exchanges.size();
    for (std::size_t k = 0; k < exchanges.size(); ++k) {
      if (exchanges[k].command == getAdc1Command) {
        lastQuery = k;
      }
    }
    const bool queries = lastQuery < exchanges.size();
    const InputReadings queried = queries ? readingsFrom(exchanges, lastQuery) : InputReadings{};
    // A query reaches the board when every input was read.
    const bool reached = reachedBoard(exchanges) && (!queries || queried.reached);
    // A redo on a new connection that failed before its first command was
    // sent read nothing at all.
    const bool redoReadNothing =
        queries && std::any_of(run.ops.connections.begin(), run.ops.connections.end(),
                               [&](const test::Connection& c) {
                                 return c.used && pass.contains(c.openedUsec) &&
                                        c.openedUsec > exchanges.back().readStartUsec;
                               });
    if (queries) {
      showReadings(redoReadNothing ? InputReadings{} : queried, display, settings, expected);
    } else if (!reached) {
      showReadings(InputReadings{}, display, settings, expected);
    }
    const bool tells = !reached && (!automatic || !told);
    EXPECT_EQ(run.platform.boxesInPass[i], tells ? 1u : 0u) << "pass " << i;
    if (tells) {
      // The box says what was done: an automatic query that the inputs could
      // not be read; an action names itself, a press whose key went down says
      // that its socket may have switched, and "not done" only where no key
      // went down at all.
      const std::string& text = run.platform.lastBoxInPass[i];
      if (automatic) {
        EXPECT_EQ(text, automaticQueryText(failedOnAReply(exchanges))) << "pass " << i;
      } else {
        EXPECT_NE(text.find("\rAktion: " + actionName(pass.event.controlId)), std::string::npos)
            << "pass " << i << ": " << text;
        if (keyWentDownInLastPress(exchanges)) {
          EXPECT_NE(text.find("möglicherweise"), std::string::npos) << "pass " << i << ": " << text;
        }
        const bool keyWentDown =
            std::any_of(exchanges.begin(), exchanges.end(), [](const Exchange& e) {
              const auto args = parseSetport(e.command);
              return args && args->output >= 3 && args->output <= 6 && args->level == 1;
            });
        const bool someRead =
            queries && !redoReadNothing &&
            (queried.analog[0] || queried.analog[1] || queried.digital[0] || queried.digital[1]);
        EXPECT_EQ(text.find("nicht ausgeführt") != std::string::npos, !keyWentDown && !someRead)
            << "pass " << i << ": " << text;
      }
    }
    told = reached ? false : told || tells;
  }
  std::vector<std::string> shown;
  std::copy_if(run.platform.calls.begin(), run.platform.calls.end(), std::back_inserter(shown),
               isDisplayCall);
  EXPECT_EQ(shown, expected.calls);
  for (const std::string& box : run.platform.callsStartingWith("messageBox")) {
    const std::string head = "messageBox 'AVR-NET-IO: Problem' '";
    EXPECT_TRUE(box.starts_with(head + std::string(reportTexts::linkBroken)) ||
                box.starts_with(head + std::string(reportTexts::unconfirmed)))
        << box;
  }
  EXPECT_EQ(run.control(30).text, "---");
  EXPECT_EQ(run.control(31).text, "---");
  EXPECT_EQ(run.control(38).text, "--.--");
  EXPECT_EQ(run.control(39).text, "--.--");
}

// No reading on the four queried inputs, in the default colour.
void expectNoReadings(FaultRun& run) {
  for (int id : {36, 37}) {
    EXPECT_EQ(run.control(id).text, "--.--") << id;
    EXPECT_FALSE(run.control(id).hasColour) << id;
  }
  for (int id : {28, 29}) {
    EXPECT_EQ(run.control(id).text, "---") << id;
    EXPECT_FALSE(run.control(id).hasColour) << id;
  }
}

void expectBoardReadings(FaultRun& run) {
  for (const auto& [id, text] : boardDisplay) {
    EXPECT_EQ(run.control(id).text, text) << id;
  }
}

// The bytes read on each connection are what the board sent on it, in order.
void expectBoardsOwnBytes(const FaultRun& run, bool partialPossible) {
  ASSERT_TRUE(run.board.has_value());
  ASSERT_TRUE(run.board->waitForLogLines([](const std::vector<SimLogEntry>& log) {
    return std::any_of(log.begin(), log.end(), [](const SimLogEntry& e) {
      return e.text.rfind("#close", 0) == 0 || e.text.rfind("#hangup", 0) == 0;
    });
  })) << run.board->logText();
  std::vector<std::string> sent;
  for (const SimLogEntry& e : run.board->readLog()) {
    if (e.text == "#connect") {
      sent.emplace_back();
    } else if (e.text.rfind("#reply ", 0) == 0 && !sent.empty()) {
      sent.back() += unescapeReply(e.text.substr(7));
    }
  }
  std::vector<std::string> received;
  for (const test::Connection& c : run.ops.connections) {
    if (c.used) {
      received.push_back(c.received);
    }
  }
  if (received.size() != sent.size()) {
    // A board that resets at once may do so before the connect is seen to end:
    // the board counts a connection the program never had. Then nothing may
    // have been read at all.
    for (const std::string& bytes : received) {
      EXPECT_EQ(printable(bytes), "") << run.board->logText();
    }
    return;
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // A reply cut short by the close is logged by nobody, yet may have arrived in part.
    if (!partialPossible) {
      EXPECT_LE(received[i].size(), sent[i].size()) << "connection " << i;
    }
    const std::size_t common = std::min(received[i].size(), sent[i].size());
    EXPECT_EQ(printable(received[i].substr(0, common)), printable(sent[i].substr(0, common)))
        << "connection " << i;
  }
}

void expectNotFound(FaultRun& run, Fault fault) {
  EXPECT_EQ(run.platform.callsStartingWith("messageBox"),
            std::vector<std::string>{"messageBox 'AVR-NET-IO: Problem' 'Das AVR-NET-IO-Board "
                                     "kann nicht gefunden werden!'"});
  EXPECT_TRUE(run.ops.exchanges.empty());
  if (fault == Fault::ConnectHangs) {
    for (const SimLogEntry& e : run.board->readLog()) {
      EXPECT_NE(e.text, "#connect") << "the connect was meant to hang";
    }
  }
}

// --- the matrix: each fault against each action --------------------------------

class FaultRows : public ::testing::TestWithParam<Row> {};

TEST_P(FaultRows, ProgramStaysLiveHonestAndEndsWithZero) {
  const Row& row = GetParam();
  const Fault fault = row.fault.fault;
  const ActionRow& action = row.action;

  FaultRun run(fault == Fault::Refused
                   ? std::nullopt
                   : std::optional<std::vector<std::string>>(boardsimArgs(fault, action.faultAt)));
  scriptAction(action.action, run.platform);
  if (fault == Fault::Drip) {
    run.replyTimeout = dripReplyTimeoutMs;
  }
  const int commands = startUpCommands + action.commands;
  run.run(rowName(row), connectTimeoutMs * 4 + 2 * commands * (5 * run.replyTimeout + readSlackMs) +
                            16 * (pressPausesMs + halfPressMs) + 20'000);
  SCOPED_TRACE("exchanges:\n" + describe(run));

  expectEndsOnceWithZero(run);
  expectBoundedTime(run);
  const bool reachedLoop = run.reachedLoop();
  if (outcomeOf(fault) != Outcome::Either) {
    EXPECT_EQ(reachedLoop, outcomeOf(fault) == Outcome::MainLoop);
  }
  if (!reachedLoop) {
    expectNotFound(run, fault);
    return;
  }
  ASSERT_NE(run.platform.topWindow(), nullptr);
  expectButtonsEnabled(run);
  if (action.action == Action::Press || action.action == Action::Group79 ||
      action.action == Action::Group87) {
    EXPECT_FALSE(run.platform
                     .callsStartingWith(
                         "setEnabled " +
                         std::to_string(action.action == Action::Press ? pressedButton : 47) + " 0")
                     .empty());
  }
  expectRedoFromTheStart(run);
  expectDisplaysAndBoxes(run, action.action == Action::AutoQuery);

  // A board that never answers is never shown as answering: no reading, and
  // the start-up says so.
  const bool neverAnswers = fault == Fault::Silent || fault == Fault::NoAccept ||
                            fault == Fault::CloseAtAccept || fault == Fault::ResetAtAccept ||
                            fault == Fault::LateReply;
  const bool alwaysAnswers = fault == Fault::Split || fault == Fault::Drip ||
                             fault == Fault::Reply101 || fault == Fault::Reply150 ||
                             fault == Fault::Reply4096;
  if (neverAnswers) {
    for (const Exchange& e : run.ops.exchanges) {
      EXPECT_FALSE(e.reply.has_value()) << printable(e.command);
    }
    expectNoReadings(run);
    EXPECT_EQ(run.platform.boxesInPass.front(), 1u);
    // A connection the board has ended is noticed by its end, not only by
    // waiting out reply time-outs.
    if (fault == Fault::CloseAtAccept || fault == Fault::ResetAtAccept) {
      EXPECT_GE(run.ops.endsOfStream(), 1);
    }
  }
  if (alwaysAnswers) {
    EXPECT_TRUE(run.platform.callsStartingWith("messageBox").empty());
    EXPECT_EQ(run.ops.connections.size(), 1u);  // never a reason to reconnect
  }
  if (fault == Fault::Junk) {
    // Junk is never an ACK: the start's release is never confirmed, so no key
    // ever goes down and nothing is shown as read; the user is told.
    for (const Exchange& e : run.ops.exchanges) {
      const auto args = parseSetport(e.command);
      EXPECT_TRUE(args && args->level == 0) << printable(e.command);
    }
    expectNoReadings(run);
    EXPECT_FALSE(run.platform.callsStartingWith("messageBox").empty());
  }
  if (fault == Fault::Split || fault == Fault::Drip) {
    // A reply that comes a byte at a time is read whole, never cut short.
    expectBoardReadings(run);
    for (const Exchange& e : run.ops.exchanges) {
      ASSERT_TRUE(e.reply.has_value()) << printable(e.command);
      EXPECT_TRUE(e.reply->ends_with("\r\n")) << printable(e.command) << printable(e.reply);
    }
  }
  if (fault == Fault::Silent || fault == Fault::SilentMid) {
    // A silent board costs an action two reply time-outs, not one per command.
    const auto unanswered = std::count_if(run.ops.exchanges.begin(), run.ops.exchanges.end(),
                                          [](const Exchange& e) { return !e.reply; });
    EXPECT_LE(unanswered, 2 * static_cast<long>(run.platform.passes.size()));
  }

  if (run.board && fault != Fault::NoAccept) {
    // A reply cut short by the close is logged by nobody, yet may have arrived in part.
    const bool partialPossible = fault == Fault::Split || fault == Fault::Drip ||
                                 fault == Fault::Reply101 || fault == Fault::Reply150 ||
                                 fault == Fault::Reply4096;
    expectBoardsOwnBytes(run, partialPossible);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultRows, ::testing::ValuesIn(allRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return rowName(info.param);
                         });

// --- boards that recover, and one that does not ---------------------------------

// The commands of boardsim's log from its n-th accepted connection on (0-based).
std::vector<std::string> commandsFromConnection(const BoardsimProcess& board, int n) {
  std::vector<std::string> commands;
  int connection = -1;
  for (const SimLogEntry& e : board.readLog()) {
    if (e.text == "#connect") {
      ++connection;
    } else if (e.isCommand() && connection >= n) {
      commands.push_back(e.text);
    }
  }
  return commands;
}

const std::vector<std::string> queryOnWire{"GETADC 1", "GETADC 2", "GETPORT 1", "GETPORT 2"};
const std::vector<std::string> startUpReleaseOnWire{"setport 3.0", "setport 4.0", "setport 5.0",
                                                    "setport 6.0", "setport 1.0", "setport 2.0"};
const std::vector<std::string> device06OnWire{"setport 7.1", "setport 8.0", "setport 1.1",
                                              "setport 4.1", "setport 4.0", "setport 1.0",
                                              "setport 7.0", "setport 8.0"};

std::vector<std::string> pressThenQuery() {
  std::vector<std::string> wire = device06OnWire;
  wire.insert(wire.end(), queryOnWire.begin(), queryOnWire.end());
  return wire;
}

void pressAtMinimum(ScriptedPlatform& p) {
  p.push(Event{EventKind::None}, [](ScriptedPlatform& sp) {
    sp.userSetState(controlId::pressDurationSlider, pressDurationMs);
  });
  p.pushControl(pressedButton);
}

constexpr int recoveryWorstMs = 60'000;

void expectHonestRun(FaultRun& run, bool autoQuery = false) {
  expectEndsOnceWithZero(run);
  expectBoundedTime(run);
  ASSERT_TRUE(run.reachedLoop());
  expectButtonsEnabled(run);
  expectRedoFromTheStart(run);
  expectDisplaysAndBoxes(run, autoQuery);
}

// A board gone for good while the panel is idle: the press that meets it
// greys and frees its button, sends nothing, says so, and the inputs show no
// reading; closing still ends at once with 0.
TEST(Recovery, BoardGoneForGood) {
  FaultRun run(std::vector<std::string>{});
  run.platform.push(Event{EventKind::None}, [&run](ScriptedPlatform& sp) {
    sp.userSetState(controlId::pressDurationSlider, pressDurationMs);
    run.board->stop();
  });
  run.platform.pushControl(pressedButton);
  run.platform.pushControl(controlId::queryButton);
  run.run("BoardGoneForGood", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run));
  expectHonestRun(run);
  EXPECT_EQ(run.platform.callsStartingWith("messageBox").size(), 2u);  // the press, the query
  EXPECT_EQ(run.ops.exchanges.size(), static_cast<std::size_t>(startUpCommands));  // start-up only
  expectNoReadings(run);
  EXPECT_EQ(run.control(pressedButton).enabled, true);
}

// The board answers one command after the reply time-out (the fifth of each
// connection: the first command of a query after the start-up one). That
// query is redone on a new connection, and every query shows each input's own
// value: the late reply is never taken for a later command's. (Late by a
// little more than the time-out: boardsim serves one client at a time, so a
// board still busy with a much later reply would not answer the new
// connection in time either, and the query would end with its message.)
TEST(Recovery, LateReplyIsNotTakenForTheNextCommand) {
  FaultRun run(std::vector<std::string>{"--late-reply", std::to_string(startUpCommands + 1),
                                        "--late-ms", std::to_string(replyTimeoutMs + 100)});
  run.platform.pushControl(controlId::queryButton);
  run.platform.pushControl(controlId::queryButton);
  run.run("LateReply", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run));
  expectHonestRun(run);
  EXPECT_TRUE(run.platform.callsStartingWith("messageBox").empty());
  for (const auto& [id, text] : boardDisplay) {
    const std::string prefix = "setText " + std::to_string(id) + " ";
    EXPECT_EQ(run.platform.callsStartingWith(prefix),
              std::vector<std::string>(3, prefix + "'" + text + "'"));
  }
  // The first query after start-up lost its first exchange and was redone
  // whole; the second, on the new connection, was answered in time.
  EXPECT_EQ(run.ops.connections.size(), 2u);
  const auto unanswered = std::count_if(run.ops.exchanges.begin(), run.ops.exchanges.end(),
                                        [](const Exchange& e) { return !e.reply; });
  EXPECT_EQ(unanswered, 1);
}

// The board restarts while the panel is idle: the next press meets the reset,
// opens one new connection, and arrives there whole, in order, with its query.
TEST(Recovery, RestartBetweenActions) {
  FaultRun run(std::vector<std::string>{});
  pressAtMinimum(run.platform);
  run.platform.push(Event{EventKind::None}, [&run](ScriptedPlatform&) {
    ASSERT_TRUE(run.board->setControl("restart", "1"));
    ASSERT_TRUE(run.board->waitForEntry("#hangup restart"));
  });
  run.platform.pushControl(pressedButton);
  run.run("RestartBetweenActions", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run) + run.board->logText());
  expectHonestRun(run);
  EXPECT_TRUE(run.platform.callsStartingWith("messageBox").empty());
  EXPECT_EQ(commandsFromConnection(*run.board, 1), pressThenQuery());
  EXPECT_EQ(run.ops.connections.size(), 2u);
  expectBoardReadings(run);
}

// The board restarts at the third command of a press: the press is redone from
// its first command on the new connection, whole, in order, with its pauses.
TEST(Recovery, RestartInTheMiddleOfAPress) {
  FaultRun run(std::vector<std::string>{"--restart-after", std::to_string(startUpCommands + 3)});
  pressAtMinimum(run.platform);
  run.run("RestartMidPress", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run) + run.board->logText());
  expectHonestRun(run);
  EXPECT_TRUE(run.platform.callsStartingWith("messageBox").empty());
  std::vector<std::string> first = startUpReleaseOnWire;
  first.insert(first.end(), queryOnWire.begin(), queryOnWire.end());
  first.insert(first.end(), device06OnWire.begin(), device06OnWire.begin() + 3);
  std::vector<std::string> firstConnection = commandsFromConnection(*run.board, 0);
  firstConnection.resize(std::min(firstConnection.size(), first.size()));
  EXPECT_EQ(firstConnection, first);
  // The row output that went on before the reset is let go first.
  std::vector<std::string> second{"setport 1.0"};
  const auto redo = pressThenQuery();
  second.insert(second.end(), redo.begin(), redo.end());
  EXPECT_EQ(commandsFromConnection(*run.board, 1), second);
  expectBoardReadings(run);
  // The redone press keeps its pauses: the key is held again for the whole duration.
  std::vector<SimLogEntry> redone;
  int connection = -1;
  for (const SimLogEntry& e : run.board->readLog()) {
    connection += e.text == "#connect" ? 1 : 0;
    if (connection == 1 && e.isCommand()) {
      redone.push_back(e);
    }
  }
  ASSERT_FALSE(redone.empty());
  redone.erase(redone.begin());  // the release
  ASSERT_GE(redone.size(), 8u);
  const int pausesMs[] = {halfPressMs, halfPressMs, halfPressMs, pressDurationMs,
                          halfPressMs, halfPressMs, halfPressMs};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_GE((redone[i + 1].usec - redone[i].usec) / 1000, pausesMs[i] - 1) << "after " << i + 1;
  }
}

// A send buffer that is full every other time: each command waits for room
// and then goes out whole, in one send, as the board needs it (it parses each
// segment on its own).
TEST(Recovery, AFullSendBufferIsWaitedForAndEachCommandGoesOutWhole) {
  FaultRun run(std::vector<std::string>{});
  run.ops.fullEveryOther = true;
  pressAtMinimum(run.platform);
  run.run("FullSendBuffer", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run));
  expectHonestRun(run);
  EXPECT_TRUE(run.platform.callsStartingWith("messageBox").empty());
  std::vector<std::string> wire = startUpReleaseOnWire;
  wire.insert(wire.end(), queryOnWire.begin(), queryOnWire.end());
  const auto more = pressThenQuery();
  wire.insert(wire.end(), more.begin(), more.end());
  EXPECT_EQ(commandsFromConnection(*run.board, 0), wire);
  EXPECT_GT(run.ops.sends, 2 * 16);
  expectBoardReadings(run);
}

// A send that takes only part of a command never has the rest follow in a
// segment of its own (the board would answer each piece, and a piece's answer
// could be taken for a command's reply): the link is lost instead, nothing is
// carried out from pieces, and the user is told.
TEST(Recovery, AShortSendLosesTheLinkAndNeverSplitsACommand) {
  FaultRun run(std::vector<std::string>{});
  run.ops.maxSendBytes = 3;
  pressAtMinimum(run.platform);
  run.run("ShortSends", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run) + run.board->logText());
  expectEndsOnceWithZero(run);
  EXPECT_FALSE(run.platform.callsStartingWith("messageBox").empty());
  for (const SimLogEntry& e : run.board->readLog()) {
    if (e.isCommand()) {
      EXPECT_TRUE(e.text.ends_with("(unterminated)")) << e.text;
    }
  }
  for (const Exchange& e : run.ops.exchanges) {
    EXPECT_FALSE(e.reply.has_value()) << printable(e.command);
  }
  EXPECT_EQ(run.control(pressedButton).enabled, true);
}

// --- fail-safe: no key left held, no close lost ------------------------------------

// The commands of boardsim's log on connections accepted after the log entry
// `after` (its first occurrence).
std::vector<std::string> commandsAfter(const BoardsimProcess& board, const std::string& after) {
  std::vector<std::string> commands;
  bool seen = false;
  for (const SimLogEntry& e : board.readLog()) {
    if (!seen) {
      seen = e.text == after;
    } else if (e.isCommand()) {
      commands.push_back(e.text);
    }
  }
  return commands;
}

// Pulls the plug once the key is down: the stand-in board keeps its outputs,
// as a real one does.
class PlugPuller {
 public:
  explicit PlugPuller(BoardsimProcess& board)
      : thread_([&board, this] {
          if (board.waitForEntry("setport 4.1", std::chrono::seconds(20))) {
            pulled = board.setControl("unplugged", "1");
          }
        }) {}
  ~PlugPuller() { thread_.join(); }
  PlugPuller(const PlugPuller&) = delete;
  PlugPuller& operator=(const PlugPuller&) = delete;
  std::atomic<bool> pulled{false};

 private:
  std::thread thread_;
};

// The plug is pulled while the key of Device 06 is down. The press says the
// socket may have switched; nobody clicks anything, the automatic query is
// off; the board comes back after a while, and the program lets go of the key
// on its own: the first commands on the new connection are the channel, then
// the row, and nothing else.
TEST(FailSafe, KeyLeftDownIsReleasedOnItsOwnOnceTheBoardIsBack) {
  FaultRun run(std::vector<std::string>{});
  constexpr int heldMs = 2000;  // room for the plug to be pulled while the key is down
  PlugPuller puller(*run.board);
  run.platform.push(Event{EventKind::None}, [](ScriptedPlatform& sp) {
    sp.userSetState(controlId::pressDurationSlider, heldMs);
  });
  run.platform.pushControl(pressedButton);
  // Idle passes, a quarter of a second each; the board is back after 3 s.
  for (int pass = 0; pass < 48; ++pass) {
    run.platform.push(Event{EventKind::None}, [&run, pass](ScriptedPlatform&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (pass == 12) {
        run.board->setControl("unplugged", "0");
      }
    });
  }
  run.run("KeyLeftDownIsReleased", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run) + run.board->logText());
  ASSERT_TRUE(puller.pulled);
  expectEndsOnceWithZero(run);
  ActionReport told;
  told.action = "Device 06 EIN";
  told.presses = {{6, SocketKey::On, SocketFate::MayHaveSwitched}};
  told.inputsUnread = true;
  told.keyMayBeHeld = true;
  EXPECT_EQ(
      run.platform.callsStartingWith("messageBox"),
      std::vector<std::string>{"messageBox 'AVR-NET-IO: Problem' '" + failureMessage(told) + "'"});
  EXPECT_EQ(commandsAfter(*run.board, "#unplugged"),
            (std::vector<std::string>{"setport 4.0", "setport 1.0"}));
  EXPECT_EQ(run.control(pressedButton).enabled, true);
}

// A board whose value and line end travel a second apart is read whole.
TEST(FailSafe, ReplyPiecesASecondApartAreReadWhole) {
  FaultRun run(std::vector<std::string>{});
  run.replyTimeout = 3000;
  run.platform.pushControl(controlId::queryButton, [&run](ScriptedPlatform&) {
    ASSERT_TRUE(run.board->setControl("piece-gap-ms", "1000"));
  });
  run.run("PiecesASecondApart", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run));
  expectHonestRun(run);
  EXPECT_TRUE(run.platform.callsStartingWith("messageBox").empty());
  EXPECT_EQ(run.ops.connections.size(), 1u);
  expectBoardReadings(run);
  for (const Exchange& e : run.ops.exchanges) {
    ASSERT_TRUE(e.reply.has_value()) << printable(e.command);
    EXPECT_TRUE(e.reply->ends_with("\r\n")) << printable(e.command) << printable(e.reply);
  }
}

// The user asks to close while a press waits on a board that has fallen
// silent after the key went down: no box, no reconnect and no redo start; the
// program tries once, bounded, to let go of the key, and ends with 0.
TEST(FailSafe, CloseWhileAPressFailsIsNeverLost) {
  FaultRun run(std::vector<std::string>{"--silent-after", std::to_string(startUpCommands + 4)});
  run.platform.push(Event{EventKind::None}, [](ScriptedPlatform& sp) {
    sp.userSetState(controlId::pressDurationSlider, pressDurationMs);
  });
  run.platform.pushControl(pressedButton, [](ScriptedPlatform& sp) { sp.closeWaiting = true; });
  run.platform.pushClose();
  const auto start = std::chrono::steady_clock::now();
  run.run("CloseWhileAPressFails", recoveryWorstMs);
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  SCOPED_TRACE("exchanges:\n" + describe(run));
  expectEndsOnceWithZero(run);
  EXPECT_TRUE(run.platform.callsStartingWith("messageBox").empty());
  // The press's connection, then one more: the release tried at the close
  // (the board answers anew on a new connection), channel first, then row.
  ASSERT_EQ(run.ops.connections.size(), 2u);
  std::vector<std::string> onSecond;
  for (const Exchange& e : run.ops.exchanges) {
    if (e.connection == 1) {
      onSecond.push_back(e.command);
    }
  }
  EXPECT_EQ(onSecond, (std::vector<std::string>{setportCommand(4, 0), setportCommand(1, 0)}));
  // Bounded: the press's own time, one reply time-out for the failed command,
  // the closing pause and one connect with one more reply time-out.
  EXPECT_LT(tookMs, 10'000);
}

// --- refusals and trickles: a reply is checked, an exchange is bounded ------------

long countEntries(const BoardsimProcess& board, const std::string& text) {
  const std::vector<SimLogEntry> log = board.readLog();
  return std::count_if(log.begin(), log.end(),
                       [&](const SimLogEntry& e) { return e.text == text; });
}

std::vector<std::string> boxes(const FaultRun& run) {
  return run.platform.callsStartingWith("messageBox");
}

std::string boxOf(const ActionReport& report) {
  return "messageBox 'AVR-NET-IO: Problem' '" + failureMessage(report) + "'";
}

// The board refuses the key-up of Device 06 once (NAK COMMAND): the press ends
// there and is not taken for done; the key is let go at once, channel then
// row, and nothing else follows; the user is told that the socket may have
// switched and that the key is up again.
TEST(Refusal, AKeyUpRefusedOnceIsLetGoAtOnceAndTold) {
  FaultRun run(std::vector<std::string>{"--refuse-at", std::to_string(startUpCommands + 5)});
  pressAtMinimum(run.platform);
  run.run("KeyUpRefusedOnce", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run) + run.board->logText());
  expectEndsOnceWithZero(run);
  expectButtonsEnabled(run);
  EXPECT_EQ(commandsAfter(*run.board, "#refused"),
            (std::vector<std::string>{"setport 4.0", "setport 1.0"}));
  ActionReport told;
  told.action = "Device 06 EIN";
  told.presses = {{6, SocketKey::On, SocketFate::MayHaveSwitched}};
  told.inputsUnread = true;
  told.unconfirmed = true;
  EXPECT_EQ(boxes(run), std::vector<std::string>{boxOf(told)});
}

// The board keeps refusing the key-up: the key stays marked as possibly held
// and the user is told so; the program asks again on its own on the outage
// schedule, not faster, and lets go of the key once the board takes it again.
TEST(Refusal, AKeyUpRefusedEveryTimeStaysOwedAndIsAskedAgain) {
  FaultRun run(std::vector<std::string>{});
  run.platform.push(Event{EventKind::None}, [&run](ScriptedPlatform& sp) {
    sp.userSetState(controlId::pressDurationSlider, pressDurationMs);
    ASSERT_TRUE(run.board->setControl("refuse", "setport 4.0"));
  });
  run.platform.pushControl(pressedButton);
  // Idle passes, a quarter of a second each; the board takes 4.0 again after 4 s.
  for (int pass = 0; pass < 48; ++pass) {
    run.platform.push(Event{EventKind::None}, [&run, pass](ScriptedPlatform&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (pass == 16) {
        run.board->setControl("refuse", "");
      }
    });
  }
  run.run("KeyUpRefusedEveryTime", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run) + run.board->logText());
  expectEndsOnceWithZero(run);
  ActionReport told;
  told.action = "Device 06 EIN";
  told.presses = {{6, SocketKey::On, SocketFate::MayHaveSwitched}};
  told.inputsUnread = true;
  told.keyMayBeHeld = true;
  told.unconfirmed = true;
  EXPECT_EQ(boxes(run), std::vector<std::string>{boxOf(told)});
  // The press's key-up, the release right after it, the tries after 1 s and
  // 3 s: refused; the one after 7 s goes through, and is the last command.
  const std::vector<std::string> after = commandsAfter(*run.board, "#refused");
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), "setport 4.0");
  EXPECT_GE(countEntries(*run.board, "#refused"), 3);
  EXPECT_LE(countEntries(*run.board, "#refused"), 5);
  const std::vector<SimLogEntry> log = run.board->readLog();
  EXPECT_NE(log.back().text, "#refused");
}

// The board refuses GETADC 2: that input shows no reading, never 0,00; the
// others show their values, and the user is told the inputs were not all read.
TEST(Refusal, ARefusedQueryShowsNoReading) {
  FaultRun run(std::vector<std::string>{"--refuse", "GETADC 2"});
  run.platform.pushControl(controlId::queryButton);
  run.run("QueryRefused", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run));
  expectHonestRun(run);
  EXPECT_EQ(run.control(36).text, "2,50");
  EXPECT_EQ(run.control(37).text, "--.--");
  EXPECT_FALSE(run.control(37).hasColour);
  EXPECT_EQ(run.control(28).text, "OFFEN");
  EXPECT_EQ(run.control(29).text, "OFFEN");
  const std::vector<std::string> told = boxes(run);
  ASSERT_EQ(told.size(), 2u);  // the start's query, the button's
  EXPECT_NE(told.back().find(std::string(reportTexts::unconfirmed)), std::string::npos);
  EXPECT_NE(told.back().find(std::string(reportTexts::inputsPartlyRead)), std::string::npos);
}

// A board that trickles each reply a byte every 2.9 s: every exchange ends
// within its one reply time-out (3 s), not after the whole trickle (some 12
// s a reply); what came is no reading, and each next command goes out on a
// renewed connection.
TEST(Trickle, EachExchangeEndsWithinItsReplyTimeOut) {
  FaultRun run(std::vector<std::string>{});
  run.replyTimeout = 3000;
  run.platform.pushControl(controlId::queryButton, [&run](ScriptedPlatform&) {
    ASSERT_TRUE(run.board->setControl("split-gap-ms", "2900"));
    ASSERT_TRUE(run.board->setControl("split", "1"));
  });
  run.run("Trickle", recoveryWorstMs);
  SCOPED_TRACE("exchanges:\n" + describe(run));
  expectHonestRun(run);
  expectNoReadings(run);
  const Pass& query = run.platform.passes.at(1);
  EXPECT_LT((query.endUsec - query.startUsec) / 1000, 4 * (run.replyTimeout + readSlackMs));
  EXPECT_EQ(run.ops.connections.size(), 4u);  // renewed before each next command
}

}  // namespace
}  // namespace tastomat

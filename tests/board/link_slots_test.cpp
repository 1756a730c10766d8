// SPDX-License-Identifier: MIT
// The link and the board's three slots: a connection given up is aborted, the next binds its port.
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_link.h"
#include "board/commands.h"
#include "board/link_log.h"
#include "fake_board.h"

namespace tastomat {
namespace {

using test::Answer;
using test::FakeBoard;
using test::FakeClock;
using test::FakeLoop;
using test::RecordingObserver;

const LinkSettings settings{"127.0.0.1", 50290};
constexpr std::uint16_t firstOwnPort = 61290;

LinkAction query() {
  return {LinkStep::send(std::string(getAdc1Command))};
}

// The log's lines about the port a connect goes out from.
struct PortLines final : LogSink {
  std::vector<std::string> warnings;
  void warning(std::string_view line) override {
    if (line.find("local port") != std::string_view::npos) {
      warnings.emplace_back(line);
    }
  }
  void trace(std::string_view) override {}
};

// However the link gives a connection up, it is aborted (a linger time of 0:
// no lingering close, no retransmission of a command after it), and the next
// connect binds its local port: a SYN from there makes the board drop the
// slot it may still hold for it. A connection that ends quietly closes
// normally.
TEST(Slots, AConnectionGivenUpIsAbortedAndTheNextConnectBindsItsPort) {
  enum class Way { Silence, Ended, Reset, NoLineEnd, ClosedWaiting, ClosedQuiet };
  struct Case {
    const char* name;
    Way way;
    bool aborted;
  };
  const Case cases[] = {
      {"no reply within the time-out", Way::Silence, true},
      {"the board ended the stream", Way::Ended, true},
      {"the board reset it", Way::Reset, true},
      {"a reply without its line end: renewed", Way::NoLineEnd, true},
      {"closed while a reply is awaited", Way::ClosedWaiting, true},
      {"closed between exchanges", Way::ClosedQuiet, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeBoard board(clock);
    BoardLink link(settings, board, clock);
    FakeLoop loop(link, board, clock);
    ASSERT_TRUE(loop.run(query()).done);
    ASSERT_EQ(board.connectedFrom, (std::vector<std::uint16_t>{firstOwnPort}));
    EXPECT_EQ(board.aborts, 0);

    int answers = 0;
    board.answer = [&c, &answers](const std::string& command) {
      if (answers++ > 0) {
        return Answer::ok(command);
      }
      switch (c.way) {
        case Way::Silence:
        case Way::ClosedWaiting:
          return Answer::silence();
        case Way::Ended:
          return Answer::ending();
        case Way::Reset:
          return Answer::failing(ECONNRESET);
        case Way::NoLineEnd:
          return Answer::saying("AC");
        case Way::ClosedQuiet:
          break;
      }
      return Answer::ok(command);
    };
    if (c.way == Way::ClosedWaiting) {
      link.start(query());
      loop.runForMs(1000);  // the reply is awaited
      link.close();
    } else if (c.way == Way::ClosedQuiet) {
      link.close();
    } else {
      loop.run(c.way == Way::NoLineEnd ? LinkAction{query()[0], query()[0]} : query());
    }
    EXPECT_EQ(board.aborts, c.aborted ? 1 : 0);
    EXPECT_EQ(board.openSockets(),
              c.way == Way::ClosedWaiting || c.way == Way::ClosedQuiet ? 0u : 1u);

    // The next connection comes from the same port.
    ASSERT_TRUE(loop.run(query()).done);
    EXPECT_EQ(board.connectedFrom.back(), firstOwnPort);
    EXPECT_EQ(board.bound.front(), firstOwnPort);
  }
}

// A port this host will not give (in use, or our last connection from it not
// yet over here) is passed over for the next of the link's own, and when none
// can be had the connect goes out from any port: no warning, as ports of
// connections closed the ordinary way wait a minute before the host gives them
// again. Only the port of a connection given up is worth one (once): the board
// may keep that slot. A connection from any port is reclaimed from its port.
TEST(Slots, APortThisHostWillNotGiveIsPassedOverWarnedOnlyWhenGivenUp) {
  FakeClock clock;
  FakeBoard board(clock);
  board.takenPorts = {firstOwnPort};
  BoardLink link(settings, board, clock);
  PortLines lines;
  LinkLog log(settings, lines, clock);
  link.setObserver(&log);
  FakeLoop loop(link, board, clock);
  ASSERT_TRUE(loop.run(query()).done);
  EXPECT_EQ(board.bound, (std::vector<std::uint16_t>{firstOwnPort, firstOwnPort + 1}));
  EXPECT_EQ(board.connectedFrom, (std::vector<std::uint16_t>{firstOwnPort + 1}));

  // Lost: the next connect binds the port it had, before any other.
  board.answer = [](const std::string&) { return Answer::ending(); };
  loop.run(query());
  board.answer = [](const std::string& command) { return Answer::ok(command); };
  board.bound.clear();
  ASSERT_TRUE(loop.run(query()).done);
  EXPECT_EQ(board.bound, (std::vector<std::uint16_t>{firstOwnPort + 1}));
  EXPECT_TRUE(lines.warnings.empty());

  // Lost, and its port taken meanwhile (and every other of the link's own):
  // from any port, told once with the port and the reason.
  board.takenPorts = settings.localPorts;
  for (int round = 0; round < 2; ++round) {
    board.answer = [](const std::string&) { return Answer::ending(); };
    loop.run(query());
    board.answer = [](const std::string& command) { return Answer::ok(command); };
    ASSERT_TRUE(loop.run(query()).done);
  }
  const std::uint16_t anyPort = board.connectedFrom.back();
  EXPECT_EQ(std::count(settings.localPorts.begin(), settings.localPorts.end(), anyPort), 0);
  ASSERT_EQ(lines.warnings.size(), 1u);
  EXPECT_NE(lines.warnings[0].find("local port 61291"), std::string::npos) << lines.warnings[0];
  EXPECT_NE(lines.warnings[0].find("Address already in use"), std::string::npos)
      << lines.warnings[0];

  // A connection from any port that is given up is reclaimed from its port.
  board.takenPorts.clear();
  board.answer = [](const std::string&) { return Answer::ending(); };
  loop.run(query());
  board.answer = [](const std::string& command) { return Answer::ok(command); };
  board.bound.clear();
  ASSERT_TRUE(loop.run(query()).done);
  ASSERT_FALSE(board.bound.empty());
  EXPECT_EQ(board.bound.front(), anyPort);
  EXPECT_EQ(board.openSockets(), 1u);

  // A new link (a new run) whose ports are all busy: from any port, unwarned.
  FakeBoard busy(clock);
  busy.takenPorts = settings.localPorts;
  BoardLink fresh(settings, busy, clock);
  PortLines freshLines;
  LinkLog freshLog(settings, freshLines, clock);
  fresh.setObserver(&freshLog);
  FakeLoop freshLoop(fresh, busy, clock);
  ASSERT_TRUE(freshLoop.run(query()).done);
  EXPECT_EQ(busy.bound, settings.localPorts);
  EXPECT_TRUE(freshLines.warnings.empty());
}

// A host name is looked up on a thread of its own: the link waits for the
// answer as for a socket, within the connect time-out, and a stop gives it up
// at once. A dotted address is never looked up (the fake fails the test if it is).
TEST(LookUp, AHostNameIsAnsweredThroughTheLoopWithinTheConnectTimeOut) {
  using LookUp = FakeBoard::LookUp;
  struct Case {
    const char* name;
    const char* address;
    LookUp lookUp;
    bool stop;
    bool done;
    LinkCause cause;
    int systemError;
    int afterMs;
  };
  const Case cases[] = {
      {"a dotted address", "127.0.0.1", LookUp::Unexpected, false, true, LinkCause::None, 0, 0},
      {"a name found", "board.lan", LookUp::Found, false, true, LinkCause::None, 0, 0},
      {"a name not found", "board.lan", LookUp::NotFound, false, false, LinkCause::NotResolved, 0,
       0},
      {"a resolver that never answers", "board.lan", LookUp::Never, false, false,
       LinkCause::NotResolved, ETIMEDOUT, 5000},
      {"a stop while it looks up", "board.lan", LookUp::Never, true, false, LinkCause::Cancelled, 0,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeBoard board(clock);
    board.onLookUp = c.lookUp;
    LinkSettings named = settings;
    named.address = c.address;
    BoardLink link(named, board, clock);
    RecordingObserver seen;
    link.setObserver(&seen);
    FakeLoop loop(link, board, clock);
    link.start(query());
    EXPECT_EQ(board.lookUps, c.lookUp == LookUp::Unexpected ? 0 : 1);
    if (c.stop) {
      loop.runForMs(c.afterMs);
      link.stop();
    }
    while (link.busy()) {
      ASSERT_TRUE(loop.turn(FakeClock::start + 60 * test::nsPerSecond));
    }
    EXPECT_EQ(link.outcome().done, c.done);
    EXPECT_EQ(link.outcome().cause, c.cause);
    EXPECT_DOUBLE_EQ(clock.msSinceStart(clock.now()), c.afterMs);
    if (c.done) {
      EXPECT_EQ(board.connectsAt.size(), 1u);
      EXPECT_EQ(board.openSockets(), 1u);
    } else {
      EXPECT_TRUE(board.connectsAt.empty());
      EXPECT_EQ(board.openSockets(), 0u);
    }
    if (!c.stop && !c.done) {
      ASSERT_EQ(seen.connects.size(), 1u);
      EXPECT_EQ(seen.connects[0].cause, c.cause);
      EXPECT_EQ(seen.connects[0].systemError, c.systemError);
    }
  }
}

}  // namespace
}  // namespace tastomat

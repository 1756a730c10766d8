// SPDX-License-Identifier: MIT
// BoardLink as a machine over a made-up board and clock: back-off, own release tries, causes, stop.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/board_link.h"
#include "board/commands.h"
#include "board/input_query.h"
#include "board/key_press.h"
#include "board/link_log.h"
#include "fake_board.h"

namespace tastomat {
namespace {

using test::Answer;
using test::FakeBoard;
using test::FakeClock;
using test::FakeLoop;
using test::RecordingObserver;
using Connect = FakeBoard::Connect;

constexpr Nanoseconds forever = std::numeric_limits<Nanoseconds>::max();

// The defaults: 5 s to connect, 3 s per reply, tries after 1 s doubling to 5 s.
const LinkSettings settings{"127.0.0.1", 50290};

std::vector<std::string> setports(std::initializer_list<const char*> arguments) {
  std::vector<std::string> commands;
  for (const char* argument : arguments) {
    commands.push_back(std::string("setport ") + argument + std::string(CommandTerminator));
  }
  return commands;
}

const std::vector<std::string> releaseAll = setports({"3.0", "4.0", "5.0", "6.0", "1.0", "2.0"});

// The moments of the board's connects, in ms after the first.
std::vector<double> triesMs(const FakeBoard& board) {
  std::vector<double> ms;
  for (const Nanoseconds at : board.connectsAt) {
    ms.push_back(static_cast<double>(at - board.connectsAt.front()) / 1e6);
  }
  return ms;
}

// A key may be held and the board is away: the link's own tries to let it go
// come 1, 2, 4, then every 5 s after each failure, whatever way the board
// fails; never two at once, never one without a wait, and the loop is asked
// for a few turns per try, not thousands.
TEST(BackOff, OwnTriesWaitOneTwoFourThenFiveSeconds) {
  struct Case {
    const char* name;
    std::vector<Connect> connects;
    Answer answer;
    LinkCause cause;
  };
  const Case cases[] = {
      {"no board: refused at once",
       {Connect::RefuseAtOnce},
       Answer::saying("ACK\r\n"),
       LinkCause::Refused},
      {"refused after the handshake",
       {Connect::FailLater},
       Answer::saying("ACK\r\n"),
       LinkCause::Refused},
      {"accepts, then resets", {Connect::Accept}, Answer::failing(ECONNRESET), LinkCause::Reset},
      {"accepts, then ends the stream", {Connect::Accept}, Answer::ending(), LinkCause::Ended},
      {"accepts and resets, refuses, in turn",
       {Connect::Accept, Connect::RefuseAtOnce},
       Answer::failing(ECONNRESET),
       LinkCause::Refused},
      {"connects to itself", {Connect::Self}, Answer::saying("ACK\r\n"), LinkCause::SelfConnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeBoard board(clock);
    board.connectTurns = c.connects;
    board.answer = [&c](const std::string&) { return c.answer; };
    BoardLink link(settings, board, clock);
    RecordingObserver seen;
    link.setObserver(&seen);
    link.assumeKeyOutputsUnknown();
    FakeLoop loop(link, board, clock);

    loop.runForMs(10'000);
    EXPECT_EQ(triesMs(board), (std::vector<double>{0, 1000, 3000, 7000}));
    loop.runForMs(10'000);
    EXPECT_EQ(triesMs(board), (std::vector<double>{0, 1000, 3000, 7000, 12'000, 17'000}));
    EXPECT_EQ(seen.releaseTries, 6);
    EXPECT_LE(loop.advances, 6 * 3);
    EXPECT_EQ(board.mostOpen, 1u);
    EXPECT_EQ(board.openSockets(), 0u);
    EXPECT_TRUE(link.releaseDue());
    const auto lastCause = [&seen] {
      return seen.losses.empty() || seen.connects.back().cause != LinkCause::None
                 ? seen.connects.back().cause
                 : seen.losses.back().cause;
    };
    EXPECT_EQ(lastCause(), c.cause);
    // The next try is due 5 s after the last failure.
    ASSERT_TRUE(link.wait().deadline.has_value());
    EXPECT_EQ(*link.wait().deadline, board.connectsAt.back() + 5 * test::nsPerSecond);
  }
}

// Tries nobody asked for (a timer's reading, say) keep to the same schedule
// through mayTryOnItsOwn; a reply from the board ends the back-off, so the
// next failure waits the first step again, not the longest.
TEST(BackOff, AutomaticTriesShareTheScheduleAndAReplyEndsIt) {
  FakeClock clock;
  FakeBoard board(clock);
  board.onConnect = Connect::RefuseAtOnce;
  BoardLink link(settings, board, clock);
  FakeLoop loop(link, board, clock);
  for (int ms = 0; ms < 20'000; ms += 50) {
    if (link.mayTryOnItsOwn()) {
      EXPECT_FALSE(loop.run(queryAction(0)).done);
    }
    clock.addMs(50);
  }
  EXPECT_EQ(triesMs(board), (std::vector<double>{0, 1000, 3000, 7000, 12'000, 17'000}));

  board.onConnect = Connect::Accept;
  clock.set(board.connectsAt.back() + 5 * test::nsPerSecond);
  ASSERT_TRUE(link.mayTryOnItsOwn());
  EXPECT_TRUE(loop.run(queryAction(0)).done);
  EXPECT_TRUE(link.mayTryOnItsOwn());  // connected

  link.close();
  board.onConnect = Connect::RefuseAtOnce;
  EXPECT_FALSE(loop.run(queryAction(0)).done);
  const Nanoseconds failedAt = clock.now();
  EXPECT_FALSE(link.mayTryOnItsOwn());
  clock.set(failedAt + 999 * nsPerMs);
  EXPECT_FALSE(link.mayTryOnItsOwn());
  clock.set(failedAt + 1000 * nsPerMs);
  EXPECT_TRUE(link.mayTryOnItsOwn());
}

// A press is cut off with its key down and the board stays away; whenever it
// comes back, the key is let go (channel before row) within 5 s, by the link
// on its own, and the link then waits for nothing.
TEST(OwnTry, HeldKeyIsReleasedWithinFiveSecondsOfTheBoardsReturn) {
  const KeyPress device06On{1, 0, 1, 4, 0, 0};
  // After the loss; the link's tries come at 1, 3, 7, 12, 17, 22 ... s.
  for (const int backMs : {500, 2900, 7001, 12'000, 29'990, 75'000}) {
    SCOPED_TRACE(backMs);
    FakeClock clock;
    FakeBoard board(clock);
    board.answer = [&board](const std::string& command) {
      if (command == setportCommand(4, 1)) {
        board.onConnect = Connect::RefuseAtOnce;  // the board goes, the key held
        return Answer::failing(ECONNRESET);
      }
      return Answer::ok(command);
    };
    BoardLink link(settings, board, clock);
    RecordingObserver seen;
    seen.clock = &clock;
    link.setObserver(&seen);
    FakeLoop loop(link, board, clock);

    EXPECT_EQ(pressResult(loop.run(pressAction(device06On, 200))), PressResult::MayHaveSwitched);
    EXPECT_EQ(link.keyState(), KeyState::MayBeHeld);
    const Nanoseconds lostAt = clock.now();
    const std::size_t commandsBefore = board.commands.size();

    loop.runUntil(lostAt + Nanoseconds{backMs} * nsPerMs);
    EXPECT_EQ(link.keyState(), KeyState::MayBeHeld);
    board.onConnect = Connect::Accept;
    const Nanoseconds backAt = clock.now();
    loop.runForMs(5000);

    ASSERT_EQ(seen.releasedAt.size(), 1u);
    EXPECT_LE(seen.releasedAt.front() - backAt, 5 * test::nsPerSecond);
    EXPECT_EQ(link.keyState(), KeyState::Released);
    EXPECT_FALSE(link.releaseDue());
    EXPECT_EQ(
        std::vector<std::string>(board.commands.begin() + commandsBefore, board.commands.end()),
        setports({"4.0", "1.0"}));
    EXPECT_TRUE(link.isConnected());
    EXPECT_TRUE(link.wait().idle());
  }
}

// A new run knows nothing of the outputs: its first connection switches every
// key output off, channels 3-6 before rows 1-2, before anything else.
TEST(OwnTry, NothingKnownReleasesEveryKeyOutputChannelsFirst) {
  FakeClock clock;
  FakeBoard board(clock);
  BoardLink link(settings, board, clock);
  RecordingObserver seen;
  link.setObserver(&seen);
  FakeLoop loop(link, board, clock);
  link.assumeKeyOutputsUnknown();
  EXPECT_EQ(link.keyState(), KeyState::MayBeHeld);
  ASSERT_TRUE(link.wait().deadline.has_value());  // due now: no failure yet
  EXPECT_LE(*link.wait().deadline, clock.now());
  loop.runForMs(1);
  EXPECT_EQ(board.commands, releaseAll);
  EXPECT_EQ(seen.releaseTries, 1);
  EXPECT_EQ(seen.releases, std::vector<bool>{true});
  EXPECT_FALSE(link.releaseDue());
  EXPECT_FALSE(link.busy());  // nobody waited for it
}

// An action started while the link's own try is under way does not connect
// again: the try's connection becomes its own, after the release.
TEST(OwnTry, AnActionStartedMeanwhileTakesItsConnection) {
  for (const bool midRelease : {false, true}) {
    SCOPED_TRACE(midRelease ? "while the release waits for a reply" : "while the try connects");
    FakeClock clock;
    FakeBoard board(clock);
    bool holdBack = midRelease;
    board.answer = [&holdBack](const std::string& command) {
      return std::exchange(holdBack, false) ? Answer::silence() : Answer::ok(command);
    };
    BoardLink link(settings, board, clock);
    FakeLoop loop(link, board, clock);
    link.assumeKeyOutputsUnknown();
    ASSERT_TRUE(loop.turn(forever));  // the own try connects
    if (midRelease) {
      ASSERT_TRUE(loop.turn(forever));  // connected; the first release command is out
      ASSERT_EQ(board.commands.size(), 1u);
    }
    EXPECT_FALSE(link.busy());
    link.start(queryAction(0));
    EXPECT_TRUE(link.busy());
    if (midRelease) {
      board.sendToLink("ACK\r\n");
    }
    for (int turns = 0; link.busy() && turns < 100; ++turns) {
      ASSERT_TRUE(loop.turn(forever));
    }
    const ActionOutcome& outcome = link.outcome();
    EXPECT_TRUE(outcome.done);
    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.replies.size(), 4u);
    EXPECT_EQ(outcome.replies,
              (std::vector<std::optional<std::string>>{"512\r\n", "512\r\n", "1\r\n", "1\r\n"}));
    EXPECT_EQ(board.connectsAt.size(), 1u);
    std::vector<std::string> expected = releaseAll;
    for (const LinkStep& step : queryAction(0)) {
      expected.push_back(step.command);
    }
    EXPECT_EQ(board.commands, expected);
  }
}

struct CountingSink final : LogSink {
  std::vector<std::string> warnings;
  void warning(std::string_view line) override { warnings.emplace_back(line); }
  void trace(std::string_view) override {}
};

// A key may be held and the board keeps failing the link's own tries for two
// minutes (some 26 tries): the log tells each way it fails once, then at most
// once a minute, however the board fails.
TEST(OwnTry, ABoardThatKeepsFailingIsToldOnceAMinute) {
  struct Case {
    const char* name;
    std::vector<Connect> connects;
    std::vector<std::string> firstWords;  // of each line, in order
  };
  const Case cases[] = {
      {"refused", {Connect::RefuseAtOnce}, {"connect failed", "still unreachable"}},
      // Each try is taken, then reset at the first release command.
      {"accepts, then resets",
       {Connect::Accept},
       {"link lost", "a key may still be held", "connected again", "still losing the link",
        "still unable to switch a held key off", "connected again"}},
      {"accepts and resets, refuses, in turn",
       {Connect::Accept, Connect::RefuseAtOnce},
       {"link lost", "a key may still be held", "connect failed", "connected again",
        "still losing the link", "still unable to switch a held key off", "still unreachable",
        "connected again"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeBoard board(clock);
    board.connectTurns = c.connects;
    board.answer = [](const std::string&) { return Answer::failing(ECONNRESET); };
    BoardLink link(settings, board, clock);
    CountingSink sink;
    LinkLog log(settings, sink, clock);
    link.setObserver(&log);
    link.assumeKeyOutputsUnknown();
    FakeLoop loop(link, board, clock);
    loop.runForMs(120'000);
    EXPECT_GE(board.connectsAt.size(), 25u);
    ASSERT_EQ(sink.warnings.size(), c.firstWords.size());
    for (std::size_t i = 0; i < c.firstWords.size(); ++i) {
      EXPECT_EQ(sink.warnings[i].rfind("board 127.0.0.1:50290: " + c.firstWords[i], 0), 0u)
          << sink.warnings[i];
    }
  }
}

// Each cause from the errno behind it, as the observer and the outcome get it,
// and as the log shows it (with the system's own text).
TEST(Causes, EachFromItsErrnoThroughTheLink) {
  enum class Stage { ConnectAtOnce, ConnectLater, ConnectNever, Send, Receive, Silent };
  struct Case {
    Stage stage;
    int error;
    LinkCause cause;
  };
  const Case cases[] = {
      {Stage::ConnectAtOnce, ECONNREFUSED, LinkCause::Refused},
      {Stage::ConnectLater, ECONNREFUSED, LinkCause::Refused},
      {Stage::ConnectLater, ETIMEDOUT, LinkCause::TimedOut},
      {Stage::ConnectAtOnce, EHOSTUNREACH, LinkCause::Unreachable},
      {Stage::ConnectLater, ENETUNREACH, LinkCause::Unreachable},
      {Stage::ConnectAtOnce, EACCES, LinkCause::ConnectFailed},
      {Stage::ConnectNever, 0, LinkCause::TimedOut},  // the link's own time-out
      {Stage::Receive, ETIMEDOUT, LinkCause::StoppedAnswering},
      {Stage::Receive, ECONNRESET, LinkCause::Reset},
      {Stage::Receive, EHOSTUNREACH, LinkCause::Unreachable},
      {Stage::Receive, EIO, LinkCause::ReceiveFailed},
      {Stage::Send, EPIPE, LinkCause::Reset},
      {Stage::Send, ECONNRESET, LinkCause::Reset},
      {Stage::Send, ETIMEDOUT, LinkCause::StoppedAnswering},
      {Stage::Send, ENETUNREACH, LinkCause::Unreachable},
      {Stage::Send, ENOBUFS, LinkCause::SendFailed},
      {Stage::Silent, 0, LinkCause::NoReply},
  };
  const std::string command(getAdc1Command);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(causeName(c.cause)) + ", errno " + std::to_string(c.error));
    FakeClock clock;
    FakeBoard board(clock);
    board.connectErrno = c.error;
    const bool connectFails = c.stage == Stage::ConnectAtOnce || c.stage == Stage::ConnectLater ||
                              c.stage == Stage::ConnectNever;
    switch (c.stage) {
      case Stage::ConnectAtOnce:
        board.onConnect = Connect::RefuseAtOnce;
        break;
      case Stage::ConnectLater:
        board.onConnect = Connect::FailLater;
        break;
      case Stage::ConnectNever:
        board.onConnect = Connect::Never;
        break;
      case Stage::Send:
        board.sendErrno = c.error;
        break;
      case Stage::Receive:
        board.answer = [&c](const std::string&) { return Answer::failing(c.error); };
        break;
      case Stage::Silent:
        board.answer = [](const std::string&) { return Answer::silence(); };
        break;
    }
    BoardLink link(settings, board, clock);
    RecordingObserver seen;
    link.setObserver(&seen);
    FakeLoop loop(link, board, clock);
    const ActionOutcome& outcome = loop.run({LinkStep::send(command)});
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.cause, c.cause);
    EXPECT_EQ(outcome.accepted, !connectFails);
    ASSERT_EQ(seen.connects.size(), 1u);
    if (connectFails) {
      EXPECT_EQ(seen.connects[0].cause, c.cause);
      EXPECT_EQ(seen.connects[0].systemError, c.error);
      EXPECT_TRUE(seen.losses.empty());
      EXPECT_EQ(board.sends, 0);
    } else {
      EXPECT_EQ(seen.connects[0].cause, LinkCause::None);
      ASSERT_EQ(seen.losses.size(), 1u);
      EXPECT_EQ(seen.losses[0].cause, c.cause);
      EXPECT_EQ(seen.losses[0].systemError, c.error);
      EXPECT_EQ(seen.losses[0].command, command);
    }
    EXPECT_EQ(board.openSockets(), 0u);
    const std::string text = causeText(c.cause, c.error);
    EXPECT_EQ(text, c.error == 0
                        ? std::string(causeName(c.cause))
                        : std::string(causeName(c.cause)) + " (" + std::strerror(c.error) + ")");
  }
}

// Loopback with nobody listening can hand a socket its own port: it meets
// itself, and whatever it sends it reads back as a reply. No board: a failure.
TEST(Connect, MeetingItsOwnSocketIsAFailureAndNothingGoesOnIt) {
  FakeClock clock;
  FakeBoard board(clock);
  board.onConnect = Connect::Self;
  BoardLink link(settings, board, clock);
  RecordingObserver seen;
  link.setObserver(&seen);
  FakeLoop loop(link, board, clock);
  const ActionOutcome& outcome = loop.run(queryAction(0));
  EXPECT_FALSE(outcome.done);
  EXPECT_FALSE(outcome.accepted);
  EXPECT_EQ(outcome.cause, LinkCause::SelfConnected);
  ASSERT_EQ(seen.connects.size(), 1u);
  EXPECT_EQ(seen.connects[0].cause, LinkCause::SelfConnected);
  EXPECT_EQ(board.sends, 0);
  EXPECT_EQ(board.openSockets(), 0u);
  EXPECT_FALSE(link.isConnected());
  // A failure like any other: tries nobody asked for wait.
  EXPECT_FALSE(link.mayTryOnItsOwn());
  clock.addMs(1000);
  EXPECT_TRUE(link.mayTryOnItsOwn());
}

// The board's stack never answers a keep-alive probe, so the link sets none,
// and an idle link is left alone for as long as nobody uses it: no renewal,
// no reconnect, the same connection for the next action.
TEST(Idle, ALinkIdleForMinutesIsUsedAsItIs) {
  FakeClock clock;
  FakeBoard board(clock);
  BoardLink link(settings, board, clock);
  FakeLoop loop(link, board, clock);
  ASSERT_TRUE(loop.run(queryAction(0)).done);
  EXPECT_TRUE(link.wait().idle());
  const int advancesBefore = loop.advances;
  loop.runForMs(15 * 60'000);
  EXPECT_EQ(loop.advances, advancesBefore);  // nothing to wake it
  EXPECT_TRUE(link.isConnected());

  const ActionOutcome& outcome = loop.run(queryAction(0));
  EXPECT_TRUE(outcome.done);
  EXPECT_FALSE(outcome.redone);
  EXPECT_EQ(board.connectsAt.size(), 1u);
  EXPECT_EQ(board.closes, 0);
  EXPECT_EQ(board.commands.size(), 8u);
  EXPECT_EQ(board.options, (std::vector<std::pair<int, int>>{{SOL_SOCKET, SO_REUSEADDR},
                                                             {IPPROTO_TCP, TCP_NODELAY}}));
  EXPECT_EQ(std::count(board.options.begin(), board.options.end(),
                       std::pair<int, int>{SOL_SOCKET, SO_KEEPALIVE}),
            0);
}

// The program ends while a connect is in flight (an action's, or the link's
// own try to release a key): it is given up at once, and no try of the
// link's own follows. The last release may still connect once.
TEST(Stop, GivesUpAConnectAtOnceAndTriesNoMoreOnItsOwn) {
  for (const bool ownTry : {false, true}) {
    SCOPED_TRACE(ownTry ? "the link's own try" : "an action");
    FakeClock clock;
    FakeBoard board(clock);
    board.onConnect = Connect::Never;
    BoardLink link(settings, board, clock);
    FakeLoop loop(link, board, clock);
    link.assumeKeyOutputsUnknown();
    if (ownTry) {
      ASSERT_TRUE(loop.turn(forever));
    } else {
      link.start(queryAction(0));
    }
    ASSERT_EQ(board.connectsAt.size(), 1u);
    ASSERT_EQ(link.wait().events, POLLOUT);

    link.stop();
    EXPECT_FALSE(link.busy());
    if (!ownTry) {
      EXPECT_FALSE(link.outcome().done);
      EXPECT_EQ(link.outcome().cause, LinkCause::Cancelled);
    }
    EXPECT_EQ(board.openSockets(), 0u);
    EXPECT_TRUE(link.wait().idle());
    EXPECT_FALSE(link.mayTryOnItsOwn());
    loop.runForMs(60'000);
    link.advance(0);  // a loop that wakes for nothing
    EXPECT_EQ(board.connectsAt.size(), 1u);
    EXPECT_TRUE(link.releaseDue());

    board.onConnect = Connect::Accept;
    const ActionOutcome& last = loop.run({});
    EXPECT_TRUE(last.done);
    EXPECT_EQ(board.connectsAt.size(), 2u);
    EXPECT_EQ(board.commands, releaseAll);
    EXPECT_FALSE(link.releaseDue());
  }
}

TEST(Stop, ALostLinkIsNotReconnectedAfterStop) {
  FakeClock clock;
  FakeBoard board(clock);
  BoardLink link(settings, board, clock);
  FakeLoop loop(link, board, clock);
  ASSERT_TRUE(loop.run({}).done);
  link.stop();
  board.answer = [](const std::string&) { return Answer::failing(ECONNRESET); };
  const ActionOutcome& outcome = loop.run(queryAction(0));
  EXPECT_FALSE(outcome.done);
  EXPECT_FALSE(outcome.redone);
  EXPECT_EQ(outcome.cause, LinkCause::Reset);
  EXPECT_EQ(board.connectsAt.size(), 1u);
}

}  // namespace
}  // namespace tastomat

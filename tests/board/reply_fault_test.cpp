// SPDX-License-Identifier: MIT
// BoardLink against a board that refuses, answers wrongly or trickles: every reply checked, every
// exchange bounded, no key left held.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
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

// The defaults: 5 s to connect, 3 s per reply, tries after 1 s doubling to 5 s.
const LinkSettings settings{"127.0.0.1", 50290};
constexpr int replyTimeoutMs = 3000;

const KeyPress device06On{1, 0, 1, 4, 0, 0};
constexpr int pressMs = 200;

std::vector<std::string> setports(std::initializer_list<const char*> arguments) {
  std::vector<std::string> commands;
  for (const char* argument : arguments) {
    commands.push_back(setportCommand(argument[0] - '0', argument[2] - '0'));
  }
  return commands;
}

std::vector<std::string> commandsFrom(const FakeBoard& board, std::size_t first) {
  return {board.commands.begin() + static_cast<std::ptrdiff_t>(first), board.commands.end()};
}

// The board answers `answer` to the first `times` of `command` (-1: every
// one), and as it should to everything else.
void answerWrongly(FakeBoard& board, const std::string& command, Answer answer, int times) {
  board.answer = [command, answer, times, count = 0](const std::string& c) mutable {
    if (c == command && (times < 0 || count++ < times)) {
      return answer;
    }
    return Answer::ok(c);
  };
}

struct PressRow {
  const char* name;
  const char* command;  // the one answered wrongly: "4.0" is setport 4.0
  Answer answer;
  int times;
  PressResult result;
  // What goes out after the press's commands up to the one answered wrongly.
  std::vector<std::string> then;
  KeyState keyAfter;
};

// A press whose command is refused or answered wrongly ends at that command:
// nothing after it relies on a command the board did not carry out. What may
// be on is let go at once (channel, then row); a key-up refused again leaves
// the key marked as possibly held. A refused key-down did not happen: the
// socket was not switched (the row output that went on is let go all the same).
TEST(RefusedPress, EndsAtTheRefusalAndLetsGoOfWhatMayBeOn) {
  const std::vector<PressRow> rows{
      {"key-up refused once", "4.0", Answer::refused(), 1, PressResult::MayHaveSwitched,
       setports({"4.0", "1.0"}), KeyState::Released},
      {"key-up refused every time", "4.0", Answer::refused(), -1, PressResult::MayHaveSwitched,
       setports({"4.0", "1.0"}), KeyState::MayBeHeld},
      {"key-up answered with junk", "4.0", Answer::saying("ERR\r\n"), 1,
       PressResult::MayHaveSwitched, setports({"4.0", "1.0"}), KeyState::Released},
      {"key-up answered by a reply cut short", "4.0", Answer::saying("AC"), 1,
       PressResult::MayHaveSwitched, setports({"4.0", "1.0"}), KeyState::Released},
      {"row release refused once", "1.0", Answer::refused(), 1, PressResult::MayHaveSwitched,
       setports({"1.0"}), KeyState::Released},
      {"key-down refused", "4.1", Answer::refused(), 1, PressResult::NotPressed,
       setports({"4.0", "1.0"}), KeyState::Released},
      {"row refused", "1.1", Answer::refused(), 1, PressResult::NotPressed, setports({"1.0"}),
       KeyState::Released},
      {"selection refused",
       "7.1",
       Answer::refused(),
       1,
       PressResult::NotPressed,
       {},
       KeyState::Released},
  };
  const auto commands = pressCommands(device06On);
  const std::vector<std::string> press(commands.begin(), commands.end());
  for (const PressRow& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClock clock;
    FakeBoard board(clock);
    const std::string refused = setports({row.command}).front();
    answerWrongly(board, refused, row.answer, row.times);
    BoardLink link(settings, board, clock);
    FakeLoop loop(link, board, clock);

    const ActionOutcome& outcome = loop.run(pressAction(device06On, pressMs));
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(pressResult(outcome), row.result);
    const auto at = std::find(press.begin(), press.end(), refused);
    ASSERT_NE(at, press.end());
    std::vector<std::string> expected(press.begin(), at + 1);
    expected.insert(expected.end(), row.then.begin(), row.then.end());
    EXPECT_EQ(board.commands, expected);
    EXPECT_EQ(link.keyState(), row.keyAfter);
    EXPECT_EQ(link.releaseDue(), row.keyAfter == KeyState::MayBeHeld);
  }
}

// A key-up the board keeps refusing stays owed: the link tries it again on
// its own on the outage schedule (1, 2, 4, then every 5 s), never faster, and
// lets go of the key within 5 s once the board takes it again.
TEST(RefusedPress, ARefusedReleaseIsRetriedOnTheOutageSchedule) {
  FakeClock clock;
  FakeBoard board(clock);
  answerWrongly(board, setportCommand(4, 0), Answer::refused(), -1);
  BoardLink link(settings, board, clock);
  RecordingObserver seen;
  seen.clock = &clock;
  link.setObserver(&seen);
  FakeLoop loop(link, board, clock);

  loop.run(pressAction(device06On, pressMs));
  ASSERT_EQ(link.keyState(), KeyState::MayBeHeld);
  const Nanoseconds failedAt = clock.now();
  const std::size_t before = board.commands.size();
  loop.runForMs(17'500);
  std::vector<double> triesMs;
  for (std::size_t i = before; i < board.commands.size(); ++i) {
    EXPECT_EQ(board.commands[i], setportCommand(4, 0));
    triesMs.push_back(static_cast<double>(board.commandsAt[i] - failedAt) / 1e6);
  }
  EXPECT_EQ(triesMs, (std::vector<double>{1000, 3000, 7000, 12'000, 17'000}));
  EXPECT_EQ(link.keyState(), KeyState::MayBeHeld);
  EXPECT_EQ(board.connectsAt.size(), 1u);  // the board answers: no reason to reconnect

  board.answer = Answer::ok;
  const Nanoseconds backAt = clock.now();
  loop.runForMs(5000);
  ASSERT_FALSE(seen.releasedAt.empty());
  EXPECT_LE(seen.releasedAt.back() - backAt, 5 * test::nsPerSecond);
  EXPECT_EQ(link.keyState(), KeyState::Released);
  EXPECT_FALSE(link.releaseDue());
  EXPECT_TRUE(link.wait().idle());
}

struct WarningSink final : LogSink {
  std::vector<std::string> warnings;
  void warning(std::string_view line) override { warnings.emplace_back(line); }
  void trace(std::string_view) override {}
};

// The log names the refused command as it was sent and the board's answer,
// and says that the key may still be held; a board that keeps refusing is
// told once, not at every try; so are bytes that were nobody's reply.
TEST(RefusedPress, TheLogSaysWhatWasRefusedOnce) {
  FakeClock clock;
  FakeBoard board(clock);
  board.answer = [](const std::string& command) {
    if (command == setportCommand(4, 0)) {
      return Answer::refused();
    }
    return Answer::saying(Answer::ok(command).reply + "junk\r\n");
  };
  BoardLink link(settings, board, clock);
  WarningSink sink;
  LinkLog log(settings, sink, clock);
  link.setObserver(&log);
  FakeLoop loop(link, board, clock);
  loop.run(pressAction(device06On, pressMs));
  loop.runForMs(20'000);
  EXPECT_EQ(sink.warnings,
            (std::vector<std::string>{
                "board 127.0.0.1:50290: threw away 6 bytes that were no command's reply",
                "board 127.0.0.1:50290: the board refused 'setport 4.0': NAK COMMAND",
                "board 127.0.0.1:50290: a key may still be held; switching it off failed: refused "
                "by the board; trying again",
            }));
}

// A release owed that the board refuses is not taken for done, and no press
// starts while a key may still be held: two keys are never down at once.
TEST(RefusedPress, NoPressWhileTheReleaseBeforeItIsRefused) {
  FakeClock clock;
  FakeBoard board(clock);
  answerWrongly(board, setportCommand(3, 0), Answer::refused(), -1);
  BoardLink link(settings, board, clock);
  RecordingObserver seen;
  link.setObserver(&seen);
  FakeLoop loop(link, board, clock);
  link.assumeKeyOutputsUnknown();
  loop.runForMs(1);  // the link's own try
  EXPECT_EQ(board.commands, setports({"3.0", "4.0", "5.0", "6.0", "1.0", "2.0"}));
  EXPECT_EQ(seen.releases, std::vector<bool>{false});
  EXPECT_TRUE(link.releaseDue());

  const std::size_t before = board.commands.size();
  const ActionOutcome& outcome = loop.run(pressAction(device06On, pressMs));
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(pressResult(outcome), PressResult::NotPressed);
  EXPECT_EQ(commandsFrom(board, before), setports({"3.0"}));  // only what may still be on
  EXPECT_TRUE(link.releaseDue());
}

struct QueryRow {
  const char* name;
  std::string command;
  Answer answer;
  InputReadings readings;  // reached: every input read
};

// A query the board refuses gives no reading for that input, as a missing
// reply does; any other reply is a reading by the display's own rules. The
// other inputs are read all the same.
TEST(RefusedQuery, ARefusalIsNoReading) {
  const Reading adc = "512\r\n";
  const Reading port = "1\r\n";
  const std::vector<QueryRow> rows{
      {"GETADC 1 refused",
       std::string(getAdc1Command),
       Answer::refused(),
       {{std::nullopt, adc}, {port, port}, false}},
      {"GETPORT 2 refused",
       std::string(getPort2Command),
       Answer::saying("NAK ARGUMENT\r\n"),
       {{adc, adc}, {port, std::nullopt}, false}},
      {"GETADC 2 answered with junk",
       std::string(getAdc2Command),
       Answer::saying("ERR\r\n"),
       {{adc, "ERR\r\n"}, {port, port}, true}},
      {"GETPORT 1 answered out of range",
       std::string(getPort1Command),
       Answer::saying("7\r\n"),
       {{adc, adc}, {"7\r\n", port}, true}},
  };
  for (const QueryRow& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClock clock;
    FakeBoard board(clock);
    answerWrongly(board, row.command, row.answer, -1);
    BoardLink link(settings, board, clock);
    FakeLoop loop(link, board, clock);
    const InputReadings readings = readingsOf(loop.run(queryAction(0)));
    EXPECT_EQ(readings.analog, row.readings.analog);
    EXPECT_EQ(readings.digital, row.readings.digital);
    EXPECT_EQ(readings.reached, row.readings.reached);
    EXPECT_EQ(board.connectsAt.size(), 1u);
  }
}

// One reply time-out per command, from its send to its line end: a board that
// trickles a byte every 2.9 s holds an exchange no longer than that. What
// came of it is no reading; the connection is renewed, and the next command
// gets its own reply.
TEST(BoundedExchange, ATrickleEndsAtTheReplyTimeOut) {
  FakeClock clock;
  FakeBoard board(clock);
  answerWrongly(board, std::string(getAdc1Command), Answer::trickle("512\r\n", 2900), 1);
  BoardLink link(settings, board, clock);
  FakeLoop loop(link, board, clock);
  const InputReadings readings = readingsOf(loop.run(queryAction(0)));
  ASSERT_EQ(board.commands.size(), 4u);
  EXPECT_LE(board.commandsAt[1] - board.commandsAt[0], Nanoseconds{replyTimeoutMs} * nsPerMs);
  EXPECT_EQ(readings.analog[0], std::nullopt);  // only its start came: no reading
  EXPECT_EQ(readings.analog[1], "512\r\n");
  EXPECT_EQ(readings.digital[0], "1\r\n");
  EXPECT_FALSE(readings.reached);
  EXPECT_EQ(board.connectsAt.size(), 2u);  // renewed: the trickle's rest never meets GETADC 2
}

// A press whose key-up trickles: the key-up fails at the reply time-out, and
// the key is let go on a new connection, not held while the trickle goes on.
TEST(BoundedExchange, ATrickledKeyUpIsNotWaitedForByThePiece) {
  FakeClock clock;
  FakeBoard board(clock);
  answerWrongly(board, setportCommand(4, 0), Answer::trickle("ACK\r\n", 2900), 1);
  BoardLink link(settings, board, clock);
  FakeLoop loop(link, board, clock);
  const Nanoseconds startedAt = clock.now();
  loop.run(pressAction(device06On, pressMs));
  // The press's pauses, one reply time-out for the key-up, and the release.
  EXPECT_LE(clock.now() - startedAt, Nanoseconds{4 * pressMs + replyTimeoutMs + 100} * nsPerMs);
  EXPECT_EQ(link.keyState(), KeyState::Released);
}

// Bytes after a reply's line end are not kept, and the rest of a reply over
// 100 bytes is read to its line end: neither is ever taken for the next
// command's reply, however late it comes.
TEST(BoundedExchange, BytesAfterTheLineEndAreNeverTheNextReply) {
  struct Row {
    const char* name;
    Answer first;  // to GETADC 1
    Reading firstReading;
  };
  Answer overLong = Answer::saying(std::string(100, '7'));
  overLong.later = {{5, "77\r\n"}};
  const std::vector<Row> rows{
      {"two answers in one piece", Answer::saying("512\r\n999\r\n"), "512\r\n"},
      {"a reply over 100 bytes, its rest a little later", overLong, std::string(100, '7')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClock clock;
    FakeBoard board(clock);
    board.answer = [&row](const std::string& c) {
      if (c == getAdc1Command) {
        return row.first;
      }
      if (c == getAdc2Command) {
        Answer late;
        late.later = {{10, "300\r\n"}};
        return late;
      }
      return Answer::ok(c);
    };
    BoardLink link(settings, board, clock);
    FakeLoop loop(link, board, clock);
    const InputReadings readings = readingsOf(loop.run(queryAction(0)));
    EXPECT_EQ(readings.analog[0], row.firstReading);
    EXPECT_EQ(readings.analog[1], "300\r\n");
    EXPECT_EQ(readings.digital[0], "1\r\n");
  }
}

// A stop while the link renews its connection in the middle of a press (the
// key-down's reply came without its line end) keeps the release owed: the key
// may be down, and the closing release lets go of it.
TEST(StopDuringRenewal, KeepsTheReleaseOwed) {
  FakeClock clock;
  FakeBoard board(clock);
  answerWrongly(board, setportCommand(4, 1), Answer::saying("AC"), 1);
  BoardLink link(settings, board, clock);
  FakeLoop loop(link, board, clock);
  link.start(pressAction(device06On, pressMs));
  // Up to the renewal: the key-down answered in part, then a new connect that hangs.
  for (int turns = 0; board.connectsAt.size() < 2 && turns < 100; ++turns) {
    if (board.connectsAt.size() == 1 && board.commands.size() >= 4) {
      board.onConnect = Connect::Never;
    }
    ASSERT_TRUE(loop.turn(std::numeric_limits<Nanoseconds>::max()));
  }
  ASSERT_EQ(board.connectsAt.size(), 2u);
  ASSERT_TRUE(link.busy());
  link.stop();
  EXPECT_FALSE(link.busy());
  EXPECT_EQ(link.keyState(), KeyState::MayBeHeld);
  EXPECT_TRUE(link.releaseDue());

  board.onConnect = Connect::Accept;
  const std::size_t before = board.commands.size();
  EXPECT_TRUE(loop.run({}).done);  // the closing release
  EXPECT_EQ(commandsFrom(board, before), setports({"4.0", "1.0"}));
  EXPECT_EQ(link.keyState(), KeyState::Released);
}

}  // namespace
}  // namespace tastomat

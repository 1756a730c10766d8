// SPDX-License-Identifier: MIT
// The key outputs the link may have left on, what releases them, and the lines the link's log
// writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board/commands.h"
#include "board/link_log.h"
#include "board/output_shadow.h"
#include "fake_board.h"

namespace tastomat {
namespace {

std::vector<std::string> texts(const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (const std::string& c : commands) {
    out.emplace_back(commandText(c));
  }
  return out;
}

// What went out (whole), and which of it was answered, against what a release
// must switch off: a 1 counts once sent, a 0 only once answered.
TEST(OutputShadow, ReleasesWhatMayBeOnChannelsFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> sent;
    std::vector<std::string> answered;
    std::vector<std::string> release;
  };
  const auto cmd = [](int output, int level) { return setportCommand(output, level); };
  const std::vector<Case> cases = {
      {"nothing sent", {}, {}, {}},
      {"key down, unanswered",
       {cmd(7, 1), cmd(1, 1), cmd(4, 1)},
       {cmd(7, 1), cmd(1, 1)},
       {"setport 4.0", "setport 1.0"}},
      {"row only", {cmd(2, 1)}, {cmd(2, 1)}, {"setport 2.0"}},
      {"channel off sent, not answered",
       {cmd(1, 1), cmd(4, 1), cmd(4, 0)},
       {cmd(1, 1), cmd(4, 1)},
       {"setport 4.0", "setport 1.0"}},
      {"whole press",
       {cmd(1, 1), cmd(4, 1), cmd(4, 0), cmd(1, 0)},
       {cmd(1, 1), cmd(4, 1), cmd(4, 0), cmd(1, 0)},
       {}},
      {"selection outputs are no key", {cmd(7, 1), cmd(8, 1)}, {}, {}},
      {"queries are ignored", {std::string(getAdc1Command)}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputShadow shadow;
    for (const std::string& s : c.sent) {
      shadow.sent(s);
    }
    for (const std::string& a : c.answered) {
      shadow.acknowledged(a);
    }
    EXPECT_EQ(texts(shadow.releaseCommands()), c.release);
    EXPECT_EQ(shadow.anyKeyOutputMayBeOn(), !c.release.empty());
  }
}

TEST(OutputShadow, NothingKnownReleasesEveryKeyOutput) {
  OutputShadow shadow;
  shadow.keyOutputsUnknown();
  EXPECT_EQ(texts(shadow.releaseCommands()),
            (std::vector<std::string>{"setport 3.0", "setport 4.0", "setport 5.0", "setport 6.0",
                                      "setport 1.0", "setport 2.0"}));
}

TEST(ParseSetport, TakesOnlyWholeSetportCommands) {
  EXPECT_EQ(parseSetport(setportCommand(4, 1))->output, 4);
  EXPECT_EQ(parseSetport(setportCommand(4, 1))->level, 1);
  for (const std::string& bad :
       {std::string("setport 4.1"), std::string(getPort1Command), std::string("setport x.1 \\r\\n"),
        std::string("setport 41 \\r\\n"), std::string("setport 4.1x \\r\\n")}) {
    EXPECT_FALSE(parseSetport(bad).has_value()) << bad;
  }
}

struct RecordingSink final : LogSink {
  std::vector<std::string> warnings;
  std::vector<std::string> traces;
  void warning(std::string_view line) override { warnings.emplace_back(line); }
  void trace(std::string_view line) override { traces.emplace_back(line); }
};

// A healthy exchange writes only trace lines; a loss, the failed reconnect, a
// good one, the redo and the release after it each write one warning that
// names the board, the cause and the command in flight.
TEST(LinkLog, OneLinePerFailureNoneWhileHealthy) {
  RecordingSink sink;
  LinkLog log(LinkSettings{"127.0.0.1", 50290}, sink);
  log.connected(LinkCause::None, 0);
  log.released(true, LinkCause::None, 0);  // the start's release
  log.sent(getAdc1Command);
  log.replied(getAdc1Command, "512\r\n");
  EXPECT_EQ(sink.warnings, std::vector<std::string>{});
  EXPECT_EQ(sink.traces.back(), "board 127.0.0.1:50290: reply to 'GETADC 1': '512\\r\\n'");

  log.sent(setportCommand(4, 1));
  log.lost(LinkCause::Reset, setportCommand(4, 1), 0);
  log.connected(LinkCause::Refused, 0);
  log.connected(LinkCause::None, 0);
  log.released(true, LinkCause::None, 0);
  log.redo();
  EXPECT_EQ(sink.warnings,
            (std::vector<std::string>{
                "board 127.0.0.1:50290: link lost during 'setport 4.1': reset by the board",
                "board 127.0.0.1:50290: connect failed: connection refused",
                "board 127.0.0.1:50290: connected again",
                "board 127.0.0.1:50290: key outputs switched off: no key is held any more",
                "board 127.0.0.1:50290: the interrupted action is done again",
            }));
  // A reply without its line end renews the connection: no failure.
  sink.warnings.clear();
  log.lost(LinkCause::Renewed, getAdc2Command, 0);
  EXPECT_EQ(sink.warnings, std::vector<std::string>{});
}

// A board that stays away is told once, then once a minute with a count of
// its tries, not once per try; a new cause is told at once, and so is the
// board's return. Only a reply ends the quiet: a board that takes the
// connect and drops the link again is not told anew each time.
TEST(LinkLog, RepeatedFailuresAreToldOnceAMinute) {
  test::FakeClock clock;
  RecordingSink sink;
  LinkLog log(LinkSettings{"127.0.0.1", 50290}, sink, clock);
  const std::string board = "board 127.0.0.1:50290: ";
  const std::string refused =
      std::string("connection refused (") + std::strerror(ECONNREFUSED) + ")";
  for (int i = 0; i < 100; ++i) {
    log.connected(LinkCause::Refused, ECONNREFUSED);
    clock.addMs(500);
  }
  EXPECT_EQ(sink.warnings, std::vector<std::string>{board + "connect failed: " + refused});

  clock.set(test::FakeClock::start + repeatLineEveryNs);
  log.connected(LinkCause::Refused, ECONNREFUSED);
  EXPECT_EQ(sink.warnings.back(), board + "still unreachable: " + refused + ", 100 tries");
  log.connected(LinkCause::Refused, ECONNREFUSED);
  EXPECT_EQ(sink.warnings.size(), 2u);

  log.connected(LinkCause::TimedOut, 0);
  EXPECT_EQ(sink.warnings.back(), board + "connect failed: connect timed out");
  log.connected(LinkCause::TimedOut, 0);
  log.connected(LinkCause::TimedOut, 0);
  log.connected(LinkCause::None, 0);
  EXPECT_EQ(sink.warnings.size(), 4u);
  // The tries since the last line of the cause at hand.
  EXPECT_EQ(sink.warnings.back(), board + "connected again after 2 more failed tries");

  const std::string reset = std::string("reset by the board (") + std::strerror(ECONNRESET) + ")";
  const std::string lost = board + "link lost during 'GETADC 1': " + reset;
  log.sent(getAdc1Command);
  log.lost(LinkCause::Reset, getAdc1Command, ECONNRESET);
  EXPECT_EQ(sink.warnings.back(), lost);
  log.connected(LinkCause::None, 0);
  EXPECT_EQ(sink.warnings.back(), board + "connected again");
  log.lost(LinkCause::Reset, getAdc1Command, ECONNRESET);
  log.connected(LinkCause::None, 0);
  log.lost(LinkCause::Reset, getAdc1Command, ECONNRESET);
  EXPECT_EQ(sink.warnings.size(), 6u);

  log.connected(LinkCause::None, 0);
  log.replied(getAdc1Command, "512\r\n");
  log.lost(LinkCause::Reset, getAdc1Command, ECONNRESET);
  EXPECT_EQ(sink.warnings.size(), 7u);
  EXPECT_EQ(sink.warnings.back(), lost);
}

}  // namespace
}  // namespace tastomat

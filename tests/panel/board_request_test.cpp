// SPDX-License-Identifier: MIT
// Requests of other programs: by name and arguments to the panel's controls and back, and how an
// action's result becomes an exit code.
#include "panel/board_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "panel/action_plan.h"
#include "tests/board/fake_board.h"

namespace tastomat {
namespace {

bool operator==(const BoardRequest& a, const BoardRequest& b) {
  return a.verb == b.verb && a.target == b.target && a.pressDurationMs == b.pressDurationMs;
}

// Every request goes out as a call and comes back as itself, naming the
// control a click would.
TEST(BoardRequest, CallsRoundTripToTheirControls) {
  struct Case {
    BoardRequest request;
    std::string method;
    std::vector<std::string> args;
    int controlId;
  };
  const Case cases[] = {
      {{RequestVerb::On, 6, 1250}, "SwitchOn", {"6", "1250"}, deviceButtonId(6, SocketKey::On)},
      {{RequestVerb::Off, 1, 250}, "SwitchOff", {"1", "250"}, deviceButtonId(1, SocketKey::Off)},
      {{RequestVerb::Off, 8, 5000}, "SwitchOff", {"8", "5000"}, deviceButtonId(8, SocketKey::Off)},
      {{RequestVerb::GroupOn, 2, 300}, "GroupOn", {"2", "300"}, groupButtonId(2, SocketKey::On)},
      {{RequestVerb::GroupOff, allRemotes, 300},
       "GroupOff",
       {"all", "300"},
       allRemotesButtonId(SocketKey::Off)},
      {{RequestVerb::Inputs, 0, 1250}, "ReadInputs", {}, controlId::queryButton},
  };
  const PanelSettings settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const RemoteCall call = callOf(c.request);
    EXPECT_EQ(call.method, c.method);
    EXPECT_EQ(call.args, c.args);
    const std::optional<BoardRequest> back = requestOf(call, settings);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == c.request);
    EXPECT_EQ(controlIdOf(c.request), c.controlId);
    EXPECT_TRUE(planOf(c.controlId).has_value());
  }
}

// The offer has one method per verb, with typed arguments, and refuses with
// "not done".
TEST(BoardRequest, TheOfferHasOneMethodPerVerb) {
  const CallOffer offer = boardCallOffer();
  EXPECT_EQ(offer.busName, "example.tastomat.DemoTastomat");
  ASSERT_EQ(offer.methods.size(), requestRows.size());
  std::string signatures;
  for (const OfferedMethod& method : offer.methods) {
    signatures += method.name + "(";
    for (const CallArg& arg : method.args) {
      signatures += arg.type;
    }
    signatures += ") ";
  }
  EXPECT_EQ(signatures, "SwitchOn(uu) SwitchOff(uu) GroupOn(su) GroupOff(su) ReadInputs() ");
  EXPECT_EQ(offer.refusedCode, static_cast<int>(ExitCode::NotDone));
}

// A caller waits for the answer at least as long as the action can take.
TEST(BoardRequest, TheBoundCoversTheActionsPauses) {
  const PanelSettings settings;
  for (const int pressMs : {250, 1250, 5000}) {
    // A press holds for the whole duration and pauses half of it six times.
    EXPECT_GT(actionBoundMs({RequestVerb::On, 6, pressMs}, settings), 4 * pressMs);
    EXPECT_GT(actionBoundMs({RequestVerb::GroupOn, allRemotes, pressMs}, settings),
              8 * (4 * pressMs + pressMs / 2));
  }
  EXPECT_GT(actionBoundMs({RequestVerb::Inputs, 0, 1250}, settings), settings.replyTimeoutMs);
}

// Runs each action of a plan over a fake board that is as slow as the link
// allows: every connect and every reply just inside its time-out, and the
// last command of each action unanswered the first time, so that the action
// runs twice.
class SlowBoardRunner final : public ActionRunner {
 public:
  SlowBoardRunner(test::FakeBoard& board, test::FakeLoop& loop, const PanelSettings& settings)
      : board_(&board), loop_(&loop), settings_(settings) {}

  const ActionOutcome& run(LinkAction action) override {
    std::string last;
    for (const LinkStep& step : action) {
      last = step.isPause() ? last : step.command;
    }
    // The last command may come earlier in the action too (a press's 8.0).
    const auto times = std::count_if(action.begin(), action.end(), [&last](const LinkStep& step) {
      return step.command == last;
    });
    board_->answer = [this, last, times, seen = 0L](const std::string& command) mutable {
      if (command == last && ++seen == times) {
        return test::Answer::silence();
      }
      test::Answer slow;
      slow.later = {{settings_.replyTimeoutMs - 1, test::Answer::ok(command).reply}};
      return slow;
    };
    return loop_->run(std::move(action));
  }
  bool stopRequested() override { return false; }

 private:
  test::FakeBoard* board_;
  test::FakeLoop* loop_;
  PanelSettings settings_;
};

// A caller's wait covers what the action really sends at its slowest: the
// release of every key output owed first (nothing known of them), each action
// twice (lost at its last command, redone on a new connection), every connect
// and reply at its time-out.
TEST(BoardRequest, TheBoundCoversTheSlowestRunOfWhatIsSent) {
  const PanelSettings settings;
  const BoardRequest requests[] = {
      {RequestVerb::On, 6, 250},      {RequestVerb::Off, 1, 5000},
      {RequestVerb::GroupOn, 1, 250}, {RequestVerb::GroupOff, allRemotes, 250},
      {RequestVerb::Inputs, 0, 1250},
  };
  for (const BoardRequest& request : requests) {
    SCOPED_TRACE(rowOf(request.verb).method);
    test::FakeClock clock;
    test::FakeBoard board(clock);
    BoardLink link(
        LinkSettings{"127.0.0.1", 50290, settings.connectTimeoutMs, settings.replyTimeoutMs}, board,
        clock);
    test::FakeLoop loop(link, board, clock);
    ASSERT_TRUE(loop.run({}).done);  // the link is open, as the panel's is
    board.connectMs = settings.connectTimeoutMs - 1;
    link.assumeKeyOutputsUnknown();
    SlowBoardRunner runner(board, loop, settings);
    const Nanoseconds start = clock.now();
    const ActionResult result = runPlan(*planOf(controlIdOf(request)), link, runner,
                                        request.pressDurationMs, settings.replyDelayMs);
    EXPECT_FALSE(result.failed());
    EXPECT_GE(board.connectsAt.size(), 2u);  // redone on a new connection
    EXPECT_LE((clock.now() - start) / nsPerMs, actionBoundMs(request, settings));
  }
}

// How an action ended, as a script sees it.
TEST(ExitCodes, FromWhatTheActionDid) {
  const auto press = [](std::vector<SocketFate> fates, bool reached, bool inputsRead) {
    ActionResult r;
    for (std::size_t i = 0; i < fates.size(); ++i) {
      r.report.presses.push_back({static_cast<int>(i) + 1, SocketKey::On, fates[i]});
    }
    r.allSwitched = std::all_of(fates.begin(), fates.end(),
                                [](SocketFate f) { return f == SocketFate::Switched; });
    r.boardReached = reached;
    r.report.inputsUnread = !inputsRead;
    return r;
  };
  const auto query = [](bool reached, bool allRead) {
    ActionResult r;
    r.allSwitched = true;
    r.queried = true;
    r.boardReached = reached;
    r.readings.reached = allRead;
    r.report.inputsUnread = !allRead;
    return r;
  };
  using F = SocketFate;
  struct Case {
    const char* what;
    ActionResult result;
    ExitCode code;
  };
  const Case cases[] = {
      {"pressed, inputs read", press({F::Switched}, true, true), ExitCode::Done},
      {"pressed, inputs not read", press({F::Switched}, true, false), ExitCode::Done},
      {"key may have gone down", press({F::MayHaveSwitched}, true, false),
       ExitCode::MayHaveSwitched},
      {"group broken after two", press({F::Switched, F::Switched, F::NotSwitched}, true, false),
       ExitCode::MayHaveSwitched},
      {"board reached, nothing pressed", press({F::NotSwitched}, true, false), ExitCode::NotDone},
      {"board never reached", press({F::NotSwitched, F::NotSwitched}, false, false),
       ExitCode::Unreachable},
      {"all four inputs read", query(true, true), ExitCode::Done},
      {"some inputs read", query(true, false), ExitCode::NotDone},
      {"query never reached the board", query(false, false), ExitCode::Unreachable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exitCodeOf(c.result), c.code) << c.what;
    EXPECT_EQ(c.result.failed(), c.result.report.inputsUnread || !c.result.allSwitched);
  }
}

// The inputs as the panel shows them, with no reading where none came.
TEST(InputTexts, AsThePanelShowsThem) {
  const PanelSettings settings;
  InputReadings readings;
  readings.analog = {std::string("512\r\n"), std::nullopt};
  readings.digital = {std::string("1\r\n"), std::string("0\r\n")};
  EXPECT_EQ(inputTexts(readings, settings),
            (std::array<std::string, 4>{"2,50", "--.--", "OFFEN", "GESCHLOSSEN"}));
  EXPECT_EQ(inputTexts(InputReadings{}, settings),
            (std::array<std::string, 4>{"--.--", "--.--", "---", "---"}));
}

}  // namespace
}  // namespace tastomat

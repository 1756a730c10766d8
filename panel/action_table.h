// SPDX-License-Identifier: MIT
// ActionTable: what each control of the main window does, and dispatch.
#pragma once

#include <cstdint>
#include <string_view>

#include "board/board_link.h"
#include "media/media.h"
#include "panel/action_plan.h"
#include "panel/closing_notice.h"
#include "panel/input_display.h"
#include "panel/problem_boxes.h"
#include "platform/platform.h"

namespace tastomat {

// The maker's home page, opened by the "Bastelwerk-Homepage" button. A reserved
// example domain: nobody's real site.
inline constexpr std::string_view homePageUrl = "https://demo-tastomat.example/";

// What an action works with; the durations are those of the main loop's state
// at the time of the event.
struct ActionContext {
  Platform& platform;
  BoardLink& link;
  InputDisplay& display;
  const PanelSettings& settings;
  ProblemBoxes& boxes;
  ClosingNotice& closing;
  const ClickSound& click;
  int pressDurationMs;
  std::uint64_t eventSerial = 0;  // the event that started the action
};

// The panel runs an action's steps on its link through the platform's waits:
// a close request made meanwhile is shown at once, the key's own button is
// greyed for the length of its press (and stays so once the program is to end
// after the action), and what was read is shown as it comes. A termination
// signal is its stop: a connect in flight is given up, and nothing more
// starts; a close request lets the action end first.
class PanelRunner final : public ActionRunner {
 public:
  explicit PanelRunner(ActionContext& context);
  const ActionOutcome& run(LinkAction action) override;
  void pressStarts(const DeviceKey& key) override;
  void pressEnded(const DeviceKey& key) override;
  bool stopRequested() override;
  void readingsCame(const InputReadings& readings) override;

 private:
  ActionContext& c_;
};

// Performs the action of the control and returns when it has ended. A control
// without an action does nothing at all: no click, no command, no query.
//
// A press disables its button for its length. A press, a group or the query
// that cannot reach the board even after a reconnect ends there with a message
// box: a group stops at the press that failed, no query follows, and the inputs
// show no reading. The box says whether the key may have gone down, for the
// press where the action stopped.
void dispatch(int controlId, ActionContext& context);

// Whether the control's action works the board: the key of a wired device, a
// group, the query. The home page button and the unwired controls do not.
bool hasBoardAction(int controlId);

// The query of a poll tick and the first one after start-up, which nobody
// clicked. A tick's query waits its turn while the board is away (the link's
// back-off); the first one always tries, as the rest of the start-up does. A
// failure is told once until the board answers again.
enum class AutomaticQuery { Tick, First };
void automaticQuery(ActionContext& context, AutomaticQuery which = AutomaticQuery::Tick);

// A call of another program (the companion command): the action of the
// control it names, run as a click of it would run (the key's button greyed
// for its press, the inputs shown), with the call's press duration; no click
// sound and no message box, since nobody here asked. Answered with how it
// ended, the failure text if any, and the inputs as shown. Not carried out,
// and answered so, when the call is not one the panel offers, when it waited
// longer than a caller waits for its turn, or when the program is to end.
void carryOutCall(const RemoteCall& call, ActionContext& context);

}  // namespace tastomat

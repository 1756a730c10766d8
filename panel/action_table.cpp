// SPDX-License-Identifier: MIT
// The ActionTable over the layout's ids: key presses, groups of them, query, home page; and the
// calls of other programs, carried out like clicks.
#include "panel/action_table.h"

#include <string>

#include "panel/action_report.h"
#include "panel/board_request.h"
#include "panel/layout.h"
#include "panel/link_driver.h"

namespace tastomat {

PanelRunner::PanelRunner(ActionContext& context) : c_(context) {}

const ActionOutcome& PanelRunner::run(LinkAction action) {
  return runOnLink(c_.platform, c_.link, std::move(action), OnTermination::GiveUpConnect,
                   [this] { c_.closing.update(); });
}

void PanelRunner::pressStarts(const DeviceKey& key) {
  c_.platform.setEnabled(deviceButtonId(key.device, key.key), false);
}

void PanelRunner::pressEnded(const DeviceKey& key) {
  c_.closing.update();
  if (!c_.closing.shown()) {
    c_.platform.setEnabled(deviceButtonId(key.device, key.key), true);
  }
}

bool PanelRunner::stopRequested() {
  return c_.platform.terminationRequested();
}

void PanelRunner::readingsCame(const InputReadings& readings) {
  showReadings(readings, c_.display, c_.settings, c_.platform);
}

namespace {

ActionResult runOnPanel(const ActionPlan& plan, int pressDurationMs, ActionContext& c) {
  PanelRunner runner(c);
  return runPlan(plan, c.link, runner, pressDurationMs, c.settings.replyDelayMs);
}

CallAnswer notCarriedOut(std::string_view why) {
  CallAnswer answer;
  answer.code = static_cast<int>(ExitCode::NotDone);
  answer.message = std::string(why) + std::string(reportTexts::notDone);
  return answer;
}

}  // namespace

void dispatch(int id, ActionContext& c) {
  if (const std::optional<ActionPlan> plan = planOf(id)) {
    playClick(c.platform, c.click);
    const ActionResult result = runOnPanel(*plan, c.pressDurationMs, c);
    if (result.failed()) {
      c.boxes.userActionFailed(c.platform, failureMessage(result.report), c.eventSerial);
    } else {
      c.boxes.boardAnswered();
    }
  } else if (id == controlId::homePageButton) {
    playClick(c.platform, c.click);
    c.platform.openUrl(std::string(homePageUrl));
  }
}

bool hasBoardAction(int id) {
  return planOf(id).has_value();
}

void automaticQuery(ActionContext& c, AutomaticQuery which) {
  if (which == AutomaticQuery::Tick && !c.link.mayTryOnItsOwn()) {
    return;  // the board is away: the link's back-off says when to try again
  }
  if (c.platform.closeRequested()) {
    return;  // the program is about to end: nothing new starts
  }
  const ActionResult result = runOnPanel(*planOf(controlId::queryButton), c.pressDurationMs, c);
  if (result.failed()) {
    ActionReport report;
    report.automatic = true;
    report.inputsUnread = true;
    report.unconfirmed = result.report.unconfirmed;
    c.boxes.automaticQueryFailed(c.platform, failureMessage(report));
  } else {
    c.boxes.boardAnswered();
  }
}

void carryOutCall(const RemoteCall& call, ActionContext& c) {
  const std::optional<BoardRequest> request = requestOf(call, c.settings);
  CallAnswer answer;
  if (!request) {
    answer.code = static_cast<int>(ExitCode::Usage);
    answer.message = "Unbekannter Aufruf: " + call.method;
  } else if (monotonicNowNs() - call.arrivedAtNs > turnWaitMs * nsPerMs) {
    // Whoever asked has given up waiting: a socket switched this late would
    // surprise everybody.
    answer = notCarriedOut("Die Anfrage hat zu lange gewartet. ");
  } else if (c.platform.closeRequested() || c.platform.terminationRequested()) {
    answer = notCarriedOut("Das Programm wird beendet. ");
  } else {
    const ActionResult result =
        runOnPanel(*planOf(controlIdOf(*request)), request->pressDurationMs, c);
    answer.code = static_cast<int>(exitCodeOf(result));
    // The inputs as the panel shows them now, for the caller.
    const std::array<std::string, 4> shown = inputTexts(result.readings, c.display);
    answer.inputs.assign(shown.begin(), shown.end());
    if (result.failed()) {
      answer.message = failureMessage(result.report);
      c.boxes.callFailed(c.platform, answer.message);
    } else {
      c.boxes.boardAnswered();
    }
  }
  c.platform.answerCall(call.id, answer);
}

}  // namespace tastomat

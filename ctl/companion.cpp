// SPDX-License-Identifier: MIT
// The companion command: one action at the board, with the panel as its owner while it runs.
//
// After the password, the command takes its turn at the board's bus name. While
// the panel runs, the name is the panel's: the panel carries the action out
// like a click and answers with its outcome. Otherwise the name becomes the
// command's for the length of its action; then the lock (the one decider for
// programs without a bus) is taken too, and the command drives the board on a
// link of its own, as the panel would: the key outputs off first, then the
// action, and a key that may still be down gets one bounded try on the way out.
#include "ctl/companion.h"

#include <algorithm>

#include "app/board_turn.h"
#include "app/derived_settings.h"
#include "app/last_release.h"
#include "app/login.h"
#include "app/texts.h"
#include "board/board_lock.h"
#include "board/link_log.h"
#include "board/link_loop.h"
#include "board/monotonic.h"
#include "build_config.h"
#include "ctl/companion_options.h"
#include "ctl/companion_output.h"
#include "panel/action_plan.h"
#include "panel/input_display.h"

namespace tastomat {
namespace {

constexpr std::string_view prefix = "tastomat-ctl: ";

void tell(CompanionIo& io, std::string_view panelText) {
  io.err << prefix << terminalText(panelText) << '\n' << std::flush;
}

int codeOf(ExitCode code) {
  return static_cast<int>(code);
}

bool switches(const BoardRequest& request) {
  return request.verb != RequestVerb::Inputs;
}

std::string notDoneText(std::string_view why) {
  return std::string(why) + " " + std::string(reportTexts::notDone);
}

// The call that asks the panel for the request, typed as the panel offers it.
TurnRequest turnRequestOf(const BoardRequest& request, const PanelSettings& settings) {
  const RemoteCall call = callOf(request);
  TurnRequest turn;
  turn.busName = std::string(boardBusName);
  turn.objectPath = std::string(boardObjectPath);
  turn.interfaceName = std::string(boardInterface);
  turn.method = call.method;
  const CallOffer offer = boardCallOffer();
  const auto method = std::find_if(offer.methods.begin(), offer.methods.end(),
                                   [&](const OfferedMethod& m) { return m.name == call.method; });
  for (std::size_t i = 0; method != offer.methods.end() && i < method->args.size(); ++i) {
    const std::string& type = method->args[i].type;
    turn.signature += type;
    if (type == "u") {
      turn.numbers.push_back(static_cast<std::uint32_t>(wholeNumberOf(call.args[i]).value_or(0)));
    } else {
      turn.strings.push_back(call.args[i]);
    }
  }
  // The panel may first finish what is before the call in its queue (the
  // longest wait for a turn), then runs the action to its end.
  turn.callTimeoutMs = turnWaitMs + actionBoundMs(request, settings);
  turn.giveUpAtNs = monotonicNowNs() + turnWaitMs * nsPerMs;
  return turn;
}

// The command's own run on the board: it drives it as the panel would. A
// second stop request gives up the action where it stands.
class OwnRunner final : public ActionRunner {
 public:
  OwnRunner(BoardLink& link, CompanionSeams& seams) : link_(link), seams_(seams) {}
  const ActionOutcome& run(LinkAction action) override {
    return runLinkAction(link_, std::move(action), seams_.stopRequested, seams_.giveUpRequested);
  }
  bool stopRequested() override { return seams_.stopRequested(); }

 private:
  BoardLink& link_;
  CompanionSeams& seams_;
};

// The link's lines (each failure with its cause) go to standard error, as
// the panel's go to its log.
class ErrorStreamSink final : public LogSink {
 public:
  explicit ErrorStreamSink(std::ostream& err) : err_(err) {}
  void warning(std::string_view line) override { err_ << prefix << line << '\n' << std::flush; }
  void trace(std::string_view /*line*/) override {}

 private:
  std::ostream& err_;
};

class Companion {
 public:
  Companion(const CompanionOptions& options, const PanelSettings& settings, CompanionIo& io,
            CompanionSeams& seams)
      : options_(options), settings_(settings), io_(io), seams_(seams) {}

  int run() {
    const BoardRequest& request = options_.request;
    const Turn turn = seams_.bus.takeTurn(turnRequestOf(request, settings_));
    switch (turn.kind) {
      case TurnKind::Answered:
        return answered(turn.answer);
      case TurnKind::NoAnswer:
        return noAnswer();
      case TurnKind::GaveUp:
        tell(io_, notDoneText(texts::boardBusy));
        return codeOf(ExitCode::NotDone);
      case TurnKind::NoBus:
      case TurnKind::OwnName:
        break;
    }
    const int code = withLock();
    seams_.bus.endTurn();
    return code;
  }

 private:
  // The panel had the call and may have acted on it, but said nothing this
  // command knows.
  int noAnswer() {
    const bool switching = switches(options_.request);
    tell(io_, switching ? ctlTexts::noAnswerSwitch : ctlTexts::noAnswerInputs);
    return codeOf(switching ? ExitCode::MayHaveSwitched : ExitCode::NotDone);
  }

  int answered(const CallAnswer& answer) {
    if (options_.request.verb == RequestVerb::Inputs) {
      // An answer short of inputs shows no reading for those it lacks.
      std::array<std::string, 4> shown{noAnalogReading, noAnalogReading, noDigitalReading,
                                       noDigitalReading};
      std::copy_n(answer.inputs.begin(), std::min(answer.inputs.size(), shown.size()),
                  shown.begin());
      printInputs(shown);
    }
    if (!answer.message.empty()) {
      tell(io_, answer.message);
    }
    const bool known =
        answer.code >= codeOf(ExitCode::Done) && answer.code <= codeOf(ExitCode::WrongPassword);
    if (known) {
      return answer.code;
    }
    return noAnswer();
  }

  void printInputs(const std::array<std::string, 4>& shown) {
    io_.out << (options_.json ? inputsJson(shown) : inputsLines(shown)) << std::flush;
  }

  // The lock is the one decider for programs without a bus, and the second
  // for those with one (a cron job's command has none).
  int withLock() {
    BoardLock lock(settings_.boardAddress, settings_.boardPort);
    BoardLink link(linkSettingsFrom(settings_), seams_.socketOps);
    OwnRunner runner(link, seams_);
    const TurnWait turn = waitForTurn(
        runner, [&] { return lockLetsGo(lock, sink_); }, seams_.lockPollMs);
    if (turn != TurnWait::Taken) {
      tell(io_, turn == TurnWait::Stopped ? std::string(reportTexts::notDone)
                                          : notDoneText(texts::boardBusy));
      return codeOf(ExitCode::NotDone);
    }
    seams_.drivingBoard(true);
    const int code = onOwnLink(link, runner);
    seams_.drivingBoard(false);
    return code;
  }

  int onOwnLink(BoardLink& link, OwnRunner& runner) {
    LinkLog log(link.settings(), sink_);
    LinkObservers observers;
    observers.add(&log);
    if (seams_.watcher != nullptr) {
      observers.add(seams_.watcher);
    }
    link.setObserver(&observers);
    link.setMayRetry([this] { return !seams_.stopRequested(); });
    // An end the command does not choose still lets go of a key that may be down.
    const LastRelease lastRelease(link);

    if (!releaseAtStart(link, runner)) {
      link.close();
      if (seams_.stopRequested()) {
        tell(io_, reportTexts::notDone);
        return codeOf(ExitCode::NotDone);
      }
      tell(io_, notDoneText(texts::boardNotFound));
      return codeOf(ExitCode::Unreachable);
    }

    ActionResult result = runPlan(*planOf(controlIdOf(options_.request)), link, runner,
                                  options_.request.pressDurationMs, settings_.replyDelayMs);
    // One bounded try for a key that may still be down; the command ends
    // after it, so what it says of the key is what this try did.
    if (link.releaseDue()) {
      runLinkAction(link, {});
    }
    result.report.keyMayBeHeld = link.keyState() == KeyState::MayBeHeld;
    result.report.keyHeldText = ctlTexts::keyLeftHeld;
    link.close();

    if (options_.request.verb == RequestVerb::Inputs) {
      printInputs(inputTexts(result.readings, settings_));
    }
    if (result.failed()) {
      tell(io_, failureMessage(result.report));
    }
    return codeOf(exitCodeOf(result));
  }

  const CompanionOptions& options_;
  const PanelSettings& settings_;
  CompanionIo& io_;
  CompanionSeams& seams_;
  ErrorStreamSink sink_{io_.err};
};

}  // namespace

std::string terminalText(std::string_view panelText) {
  std::string text;
  std::size_t from = 0;
  while (from <= panelText.size()) {
    const std::size_t end = std::min(panelText.find('\r', from), panelText.size());
    std::string_view line = panelText.substr(from, end - from);
    const auto notSpace = line.find_first_not_of(' ');
    if (notSpace != std::string_view::npos) {
      line = line.substr(notSpace, line.find_last_not_of(' ') - notSpace + 1);
      text += text.empty() ? "" : "\n";
      text += line;
    }
    from = end + 1;
  }
  return text;
}

int runCompanion(const std::vector<std::string>& args, const PanelSettings& settings,
                 CompanionIo& io, CompanionSeams& seams) {
  const CompanionOptions options = parseCompanionOptions(args, settings);
  switch (options.mode) {
    case CompanionOptions::Mode::Help:
      io.out << companionHelp(settings) << std::flush;
      return codeOf(ExitCode::Done);
    case CompanionOptions::Mode::Version:
      io.out << "tastomat-ctl " << build::versionString << '\n' << std::flush;
      return codeOf(ExitCode::Done);
    case CompanionOptions::Mode::Usage:
      io.err << prefix << options.problem << "\nHilfe: tastomat-ctl --help\n" << std::flush;
      return codeOf(ExitCode::Usage);
    case CompanionOptions::Mode::Run:
      break;
  }
  // Nothing goes to the board before the password was right.
  const std::optional<std::string> password = io.readPassword();
  if (!password || !passwordMatches(*password)) {
    tell(io, texts::wrongPassword);
    return codeOf(ExitCode::WrongPassword);
  }
  Companion companion(options, settings, io, seams);
  return companion.run();
}

}  // namespace tastomat

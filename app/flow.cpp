// SPDX-License-Identifier: MIT
// The program's one thread: start-up, the main loop and the shutdown.
//
// Start-up runs in a fixed order and stops at the first failure with a message
// box: login, built-in settings, logo and click, network, the connection window
// while the panel waits for its turn at the board (another program may be
// switching a socket right now) and the board's TCP connection is made, then the main window with
// its poll timer (armed before any control exists), its controls and one silent input query. A
// cancelled or closed login ends without a message.
//
// Once the main loop runs, a board that cannot be reached is no reason to end:
// the board link reconnects and redoes the interrupted action, and an action
// that still cannot reach it says so (panel/action_table).
//
// The main loop handles one event per pass and waits at most a second for it.
// Before each wait it copies the controls into PanelState: the interval spin box
// is enabled only while auto-query is ticked, a changed interval re-arms the
// poll timer (a new full period), and the slider gives the press duration (its
// label is rewritten when the slider moved). After the wait: a poll tick (while
// auto-query is ticked) clicks and queries, a control event runs the control's
// action, a call of another program runs the action of the control it names
// (as a click would, and is answered), and a close request ends the loop. Every board exchange
// blocks the loop; events that arrive meanwhile wait in the platform's queue and are handled one
// per pass afterwards.
//
// Every way out shuts the platform down and returns 0. The orderly way out
// clicks, pauses 100 ms and closes the board connection, if one is open.
#include "app/flow.h"

#include <string>

#include "app/board_turn.h"
#include "app/last_release.h"
#include "app/login.h"
#include "app/texts.h"
#include "panel/action_table.h"
#include "panel/board_request.h"
#include "panel/layout.h"
#include "panel/link_driver.h"

namespace tastomat {

namespace {

constexpr int passWaitMs = 1000;
constexpr int closingPauseMs = 100;
// How often the start looks again whether the board is free for it.
constexpr int turnPollMs = 100;

int endProgram(Platform& platform) {
  platform.watchIo(IoWatch{}, {});
  platform.shutdown();
  return 0;
}

std::string connectionText(const PanelSettings& settings) {
  return std::string(texts::connectingIntro) + "\r\r" + texts::connectingAddress +
         settings.boardAddress + "\r\r" + texts::connectingPort +
         std::to_string(settings.boardPort);
}

WindowId openConnectionWindow(Platform& platform, const PanelSettings& settings) {
  const WindowId window =
      platform.openWindow(250, 90, connectionWindowTitle(settings), FrameKind::TitleOnly);
  if (window != noWindow) {
    ControlSpec text;
    text.id = controlId::connectionText;
    text.kind = ControlKind::StaticText;
    text.x = 10;
    text.y = 10;
    text.w = 230;
    text.h = 70;
    text.align = Align::Left;
    text.text = connectionText(settings);
    platform.addControl(window, text);
  }
  return window;
}

void closeIfOpen(Platform& platform, WindowId window) {
  if (window != noWindow) {
    platform.closeWindow(window);
  }
}

ActionContext actionContextOf(Platform& platform, Program& program, std::uint64_t serial = 0) {
  return ActionContext{platform,
                       program.link,
                       program.display,
                       program.settings,
                       program.problemBoxes,
                       program.closing,
                       program.click,
                       program.state.pressDurationMs,
                       serial};
}

// The board is driven by one program at a time. Another one may drive it
// right now (the companion command, for the length of its action): the panel
// waits for its turn before its first command. First the bus name (calls of
// other programs come to its holder), then the lock that programs without a
// bus take. False: it did not come within a caller's longest wait, or the
// program is to end meanwhile.
bool waitForBoard(Platform& platform, Program& program, ActionRunner& runner) {
  const BusClaim claim = platform.offerCalls(boardCallOffer());
  PlatformLogSink log(platform);
  const auto taken = [&] {
    return (claim != BusClaim::Waiting || platform.ownsBusName()) && lockLetsGo(*program.lock, log);
  };
  return waitForTurn(runner, taken, turnPollMs, [&platform] {
           platform.logWarning("another program drives the board: waiting for it to finish");
         }) == TurnWait::Taken;
}

// Connects while the connection window shows, after the key outputs an
// earlier run may have left on are let go. False: the window is closed and
// the user has been told that the board cannot be found (an address that does
// not resolve cannot reach a board either).
bool connectToBoard(Platform& platform, Program& program) {
  const WindowId window = openConnectionWindow(platform, program.settings);
  ActionContext context = actionContextOf(platform, program);
  PanelRunner runner(context);
  if (!waitForBoard(platform, program, runner)) {
    closeIfOpen(platform, window);
    if (!platform.closeRequested()) {
      platform.messageBox(texts::boardProblemTitle, texts::boardBusy);
    }
    return false;
  }
  const bool connected = releaseAtStart(program.link, runner);
  closeIfOpen(platform, window);
  if (!connected) {
    // A termination signal that gave the connect up asks nobody anything.
    if (!platform.closeRequested()) {
      platform.messageBox(texts::boardProblemTitle, texts::boardNotFound);
    }
    return false;
  }
  return true;
}

void buildMainWindow(Platform& platform, Program& program) {
  const WindowId window = program.mainWindow;
  program.closing =
      ClosingNotice(platform, window, mainWindowTitle(program.settings), program.settings);
  platform.setWindowIcon(window, programIcon);
  platform.armTimer(window, pollTimerId, program.settings.pollIntervalInitial * 1000);
  buildControls(platform, window, program.settings, logoImageNumber);
  ActionContext context = actionContextOf(platform, program);
  automaticQuery(context, AutomaticQuery::First);
}

void syncControls(Platform& platform, Program& program) {
  PanelState& state = program.state;
  platform.setEnabled(controlId::pollIntervalSpin, platform.state(controlId::autoQueryCheck) != 0);

  state.pollIntervalS = platform.state(controlId::pollIntervalSpin);
  if (state.pollIntervalS != state.armedIntervalS) {
    platform.removeTimer(program.mainWindow, pollTimerId);
    platform.armTimer(program.mainWindow, pollTimerId, state.pollIntervalS * 1000);
    state.armedIntervalS = state.pollIntervalS;
  }

  // The label is written when the slider moved: an idle pass makes no text.
  state.pressDurationMs = platform.state(controlId::pressDurationSlider);
  if (state.shownPressDurationMs != state.pressDurationMs) {
    platform.setText(controlId::pressDurationText, std::to_string(state.pressDurationMs));
    state.shownPressDurationMs = state.pressDurationMs;
  }
}

// A key that may still be held gets one bounded try (a connect and the
// release's replies, each within its time-out) before the program ends. The
// link's own try, when one is under way, is that try: the release joins it
// rather than waiting for it and then connecting once more. The closing pause
// lets the click be heard.
void closeProgram(Platform& platform, Program& program) {
  playClick(platform, program.click);
  if (program.link.releaseDue()) {
    runOnLink(platform, program.link, {}, OnTermination::CarryOn);
  }
  runOnLink(platform, program.link, {LinkStep::pause(closingPauseMs)}, OnTermination::CarryOn);
  program.link.close();
}

}  // namespace

void prepareProgram(Program& program, const PanelSettings& settings, SocketOps& socketOps) {
  program.settings = settings;
  program.state = PanelState{};
  program.link = BoardLink(linkSettingsFrom(settings), socketOps);
  program.state.armedIntervalS = settings.pollIntervalInitial;
  program.display = InputDisplay{};
  program.problemBoxes = ProblemBoxes{};
  program.click.soundReady = false;
  program.click.clickSoundEnabled = settings.clickSoundEnabled;
  program.lock.emplace(settings.boardAddress, settings.boardPort);
}

bool runPass(Platform& platform, Program& program) {
  syncControls(platform, program);

  // The link's own work (letting go of a key left held) is served by the
  // wait itself.
  const Event event = platform.waitEvent(passWaitMs);
  if (platform.terminationRequested()) {
    // A logout or Ctrl+C does not wait for the clicks, ticks and calls still
    // queued: none of them starts (a call not taken is refused at shutdown).
    return false;
  }
  if (event.kind == EventKind::TimerTick) {
    if (platform.state(controlId::autoQueryCheck) != 0 && event.timerId == pollTimerId) {
      playClick(platform, program.click);
      ActionContext context = actionContextOf(platform, program, event.serial);
      automaticQuery(context);
    }
  } else if (event.kind == EventKind::Control) {
    ActionContext context = actionContextOf(platform, program, event.serial);
    dispatch(event.controlId, context);
  } else if (event.kind == EventKind::Call) {
    ActionContext context = actionContextOf(platform, program, event.serial);
    carryOutCall(event.call, context);
  }
  return event.kind != EventKind::CloseRequest;
}

int runProgram(Platform& platform) {
  // The built-in values are PanelSettings' own initialisers.
  return runProgram(platform, [] { return PanelSettings{}; });
}

int runProgram(Platform& platform, const std::function<PanelSettings()>& settingsSource,
               SocketOps& socketOps, LinkObserver* watcher) {
  if (!runLogin(platform)) {
    return endProgram(platform);
  }

  Program program;
  prepareProgram(program, settingsSource(), socketOps);
  // Every failure of the link gets a line a person can read; a watcher (a
  // test's) sees the same reports.
  PlatformLogSink sink(platform);
  LinkLog log(program.link.settings(), sink);
  LinkObservers observers;
  observers.add(&log);
  if (watcher != nullptr) {
    observers.add(watcher);
  }
  program.link.setObserver(&observers);
  // An end the program does not choose still lets go of a key that may be down.
  const LastRelease lastRelease(program.link);

  loadLogo(platform);
  startClickSound(platform, program.click);
  // Once the user asks to close, no reconnect and no redo starts.
  program.link.setMayRetry([&platform] { return !platform.closeRequested(); });

  if (!connectToBoard(platform, program)) {
    return endProgram(platform);
  }

  program.mainWindow =
      platform.openWindow(mainWindowWidth, mainWindowHeight, mainWindowTitle(program.settings),
                          FrameKind::SystemMenuMinimise);
  if (program.mainWindow == noWindow) {
    program.link.close();
    platform.messageBox(problemTitle(program.settings), texts::mainWindowFailed);
    return endProgram(platform);
  }
  buildMainWindow(platform, program);

  while (runPass(platform, program)) {
  }

  closeProgram(platform, program);
  return endProgram(platform);
}

}  // namespace tastomat

// SPDX-License-Identifier: MIT
// The whole benchmark: every run against boardsim on loopback, then the table.
//
// The program runs are child processes (each its own start-up, memory and CPU
// account), one boardsim each; boardsim's log of when each command arrived is
// the source of the pause errors. Runs go one after another, except the idle
// runs, which use next to no CPU and so share their minute on one X display.
// At 250 ms every program run is followed by a run of the bare limit sender,
// so that both meet the same machine.
#include "bench/figures.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "bench/machine.h"
#include "bench/press_gaps.h"
#include "bench/program_children.h"
#include "bench/report.h"
#include "bench/senders.h"
#include "bench/stats.h"

namespace tastomat::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The plans are built positionally in field order, so adding or moving a field shifts every later
// value of both plans; fullPlan and quickPlan must be changed together.
struct Plan {
  int programRuns;    // at 250 ms: presses, queries, the group action
  int pressesPerRun;  // single presses per program run
  int queriesPerRun;  // "EINGANGSABFRAGE" per program run
  int runs1250;
  int presses1250;
  int runs5000;
  int idleRuns;  // the scripted program, side by side: paints
  int idleS;
  // Nested aggregates filled by their own inner braces in the plans, in the field order of their
  // own types.
  ShippedIdle shippedIdle;  // the tastomat executable, one after another
  BoardAway boardAway;      // the tastomat executable with the board away
  Companion companion;      // tastomat-ctl alone and through the panel, and clicks
  int queryRuns;            // the board link alone
  int queriesPerQueryRun;
  int shellRuns;
  int shellPresses;
  int boardPressRuns;  // the board link alone, at 250 ms
  int boardPressesPerRun;
  int sleepCalls;  // sleepMs(625) on its own
};
// The full run measures the executable settled, four minutes after login; the
// quick run only right after it.
// clang-format off
// (one line each, in the order of Plan's fields)
constexpr Plan fullPlan{
    5, 5, 5, 3, 2, 2, 3, 30, {2, 240, 30, 30}, {60, 8}, {10}, 5, 100, 5, 2, 5, 5, 100};
// Its sixth value is runs5000 = 0, which makes measureLongerPresses skip the 5000 ms rows; the
// other counts are smaller, for example 20 sleep calls against 100.
constexpr Plan quickPlan{
    3, 5, 5, 2, 1, 0, 3, 10, {1, 13, 10, 10}, {15, 3}, {4}, 5, 100, 3, 2, 3, 5, 20};
// clang-format on
constexpr int halfStartPressMs = 625;
// Added to pressesPerRun for the limit sender, so it sends as many presses as one program run: 5 +
// 4 = 9 in both plans.
constexpr int groupPresses = 4;  // group action 79 presses four devices

constexpr int shortPressMs = 250;
// Half of it, 625 ms, is halfStartPressMs, the pause the sleep row times.
constexpr int startPressMs = 1250;
constexpr int longPressMs = 5000;

// The pause errors of one kind of press, as per-run statistics.
struct PauseRows {
  Row p50;
  Row p90;
  Row p99;
  Row max;
};

// Builds the four rows of one press kind, all counted over runs; only the max row of a kind built
// with withGoal gets the 0.5 ms goal, so the limit and shell rows stay without one.
PauseRows pauseRows(const std::string& what, bool withGoal) {
  const auto row = [&](const std::string& stat) {
    // Row's fields in order: figure, unit, samples (empty here), what the samples count, goal,
    // note.
    return Row{"pause error, " + what + ", " + stat, "ms", {}, "runs", std::nullopt, ""};
  };
  PauseRows rows{row("p50"), row("p90"), row("p99"), row("max")};
  if (withGoal) {
    rows.max.goal = Goal{0.5, false, "max <= 0.5 ms on loopback"};
  }
  return rows;
}

// Adds one p50, p90, p99 and max per call, each taken over that run's gaps, so the rows hold one
// sample per run and their spread is a spread of runs.
void addPauseErrors(PauseRows& rows, const std::vector<SimLogEntry>& commands,
                    int pressDurationMs) {
  const PressGaps gaps = pressGaps(commands, pressDurationMs);
  // A log pressGaps could not read, or one without a press, adds no sample and is reported
  // instead; percentiles of no errors would mean nothing.
  if (!gaps.problem.empty() || gaps.presses == 0) {
    problem("boardsim's log: " + (gaps.problem.empty() ? "no press" : gaps.problem));
    return;
  }
  rows.p50.samples.push_back(percentile(gaps.errorsMs, 50));
  rows.p90.samples.push_back(percentile(gaps.errorsMs, 90));
  rows.p99.samples.push_back(percentile(gaps.errorsMs, 99));
  rows.max.samples.push_back(maximum(gaps.errorsMs));
}

void skip(PauseRows& rows, const std::string& why) {
  rows.p50.note = rows.p90.note = rows.p99.note = rows.max.note = why;
}

// The common row: no samples yet and an empty note.
Row row(const std::string& figure, const std::string& unit, const std::string& over,
        std::optional<Goal> goal = std::nullopt) {
  return Row{figure, unit, {}, over, std::move(goal), ""};
}

// Every figure of the table, filled by the measurements below.
struct Table {
  // Rows whose figure text names plan numbers (seconds, settle time) are built here from the plan;
  // the others need no plan and use member initialisers.
  explicit Table(const Plan& plan)
      : idleMain(row("idle main window of the tastomat executable on X11 (Xvfb + openbox), "
                     "logged in, automatic query off: main thread's CPU per second "
                     "(schedstat), " +
                         std::to_string(plan.shippedIdle.seconds) + " s from " +
                         std::to_string(plan.shippedIdle.settleS) + " s after login",
                     "ms", "runs", Goal{0.2, false, "<= 0.2 ms per second"})),
        idleWakeups(row("the same: main thread's wake-ups per second (schedstat)", "", "runs")),
        idleReference(row("the same seconds: a bare Qt Widgets window waking once a second "
                          "(bench/idle_reference.cpp), main thread's CPU per second",
                          "ms", "runs")),
        idleFirst(row("the tastomat executable's main thread in the first " +
                          std::to_string(plan.shippedIdle.firstS) +
                          " s after login: CPU per second",
                      "ms", "runs")),
        idleFirstReference(
            row("the bare Qt Widgets window in the same first seconds", "ms", "runs")),
        idle(row("CPU time of the idle tastomat executable (all threads) over " +
                     std::to_string(plan.shippedIdle.seconds) + " s, % of one core",
                 "%", "runs", Goal{0.1, false, "<= 0.1 % of one core"})),
        noBoardCpu(row("no board at all (nothing listens): the tastomat executable behind its "
                       "box \"kann nicht gefunden werden\", CPU per second (all threads), " +
                           std::to_string(plan.boardAway.seconds) + " s",
                       "ms", "runs", Goal{10, false, "< 10 ms per second"})),
        goneCpu(row("board unplugged after start: the main window, automatic query at 1 s, its "
                    "box answered, CPU per second (all threads), " +
                        std::to_string(plan.boardAway.seconds) + " s",
                    "ms", "runs", Goal{10, false, "< 10 ms per second"})) {}

  // Each member starts with its label and goal only; the measure functions below add the samples.
  PauseRows pause250 = pauseRows("press 250 ms (in the program)", true);
  PauseRows pause1250 = pauseRows("press 1250 ms (in the program)", true);
  PauseRows pause5000 = pauseRows("press 5000 ms (in the program)", true);
  PauseRows boardAlone = pauseRows("press 250 ms (board link alone, no window)", true);
  PauseRows limit = pauseRows(
      "same press by the bare C sender (send, recv, nanosleep: the limit), 250 ms", false);
  PauseRows shell = pauseRows("same press by a shell loop (printf, nc, sleep), 250 ms", false);
  Row overhead = row("press overhead at 250 ms: whole press minus 1000 ms of pauses", "ms",
                     "presses", Goal{5, false, "<= 5 ms on loopback"});
  Row query = row("one input query (four exchanges), board link alone", "ms", "queries",
                  Goal{2, false, "<= 2 ms on loopback"});
  Row queryAction =
      row("\"EINGANGSABFRAGE\" in the program: event to next wait (click, query, display)", "ms",
          "actions");
  Row waitGap =
      row("longest stretch outside the event loop's waits, group action 79 at 250 ms (the link is "
          "served inside the waits)",
          "ms", "runs", Goal{20, false, "<= 20 ms"});
  Row idleMain;
  Row idleWakeups;
  Row idleReference;
  Row idleFirst;
  Row idleFirstReference;
  Row idlePaints = row("paint events while the main window idles (the scripted program on X11, " +
                           std::string("the benchmark's paint filter)"),
                       "", "runs", Goal{0, false, "none"});
  Row idle;
  Row noBoardCpu;
  Row noBoardLines = row("the same seconds: the board's log lines on standard error per minute", "",
                         "runs", Goal{1, false, "told once, then <= 1 a minute"});
  Row noBoardWakeups = row("the same seconds: main thread's wake-ups per second", "", "runs");
  Row goneCpu;
  Row goneLines = row("the same seconds: the board's log lines on standard error per minute", "",
                      "runs", Goal{1, false, "told once, then <= 1 a minute"});
  Row goneWakeups = row("the same seconds: main thread's wake-ups per second", "", "runs");
  Row releaseChannel =
      row("key held when the plug was pulled: board back (boardsim's #listen) -> channel let go "
          "(setport 3.0)",
          "s", "plug-ins");
  Row releaseRow = row("the same: board back -> row let go too (setport 1.0), the release done",
                       "s", "plug-ins", Goal{5, false, "<= 5 s"});
  // Lines copied from the board-away run, printed after the table.
  std::vector<std::string> notes;
  Row ctlNoBus = row(
      "tastomat-ctl on 6 --press-ms 250, alone, no session bus (the lock file): started -> first "
      "command at the board (the start's release, setport 3.0)",
      "ms", "runs");
  Row ctlBus = row(
      "the same, alone on a session bus (takes the name, then the lock): started -> setport 3.0",
      "ms", "runs");
  Row ctlPanel =
      row("the same with the panel running on that bus, logged in (the panel presses on its "
          "connection): started -> setport 7.1 of the press",
          "ms", "runs");
  Row clickPanel = row(
      "the panel's own click-to-wire: xdotool click on Device 06 EIN (pointer on the button) -> "
      "setport 7.1 of the press, xdotool's start included",
      "ms", "clicks");
  Row clickTool =
      row("the same clicks: xdotool click 1 alone, started -> ended (the click is "
          "sent within it)",
          "ms", "clicks");
  Row startup = row("start-up: login accepted -> main window painted, first query done", "ms",
                    "runs", Goal{300, false, "<= 300 ms"});
  // One sample per 250 ms run, converted from the child's peak_rss_kb figure.
  Row memory = row("peak resident memory after start-up and one group action", "MB", "runs",
                   Goal{60, false, "report; <= 60 MB"});
  // The figure text carries the 625 so it matches what measureOtherSenders passes to sleepErrors.
  Row sleep =
      row("sleepMs(" + std::to_string(halfStartPressMs) + "): call to return minus the pause", "ms",
          "calls", Goal{1, false, "<= 1 ms"});

  // Every program run calls this, so the start-up row pools the 250, 1250 and 5000 ms runs and the
  // idle runs alike.
  void addStartup(const ProgramResult& r) { append(startup.samples, r.figure("startup_ms")); }

  static void append(std::vector<double>& to, const std::vector<double>& values) {
    to.insert(to.end(), values.begin(), values.end());
  }
};

// The tastomat executable of this build, idle on its own X display, its CPU
// read from /proc by bench/idle_x11.py.
void measureShippedIdle(const Plan& plan, Table& t) {
  const ShippedIdle& idle = plan.shippedIdle;
  progress(std::to_string(idle.runs) + " idle runs of the tastomat executable on X11, " +
           std::to_string(idle.seconds) + " s each from " + std::to_string(idle.settleS) +
           " s after login");
  // One call performs every idle run; each named figure comes back as a list and is appended
  // whole, so a row may gain several values from one call.
  const ProgramResult r = runShippedIdle(idle);
  Table::append(t.idleMain.samples, r.figure("idle_main_cpu_ms_per_s"));
  Table::append(t.idleWakeups.samples, r.figure("idle_main_wakeups_per_s"));
  Table::append(t.idleReference.samples, r.figure("idle_reference_cpu_ms_per_s"));
  Table::append(t.idleFirst.samples, r.figure("idle_first_main_cpu_ms_per_s"));
  Table::append(t.idleFirstReference.samples, r.figure("idle_first_reference_cpu_ms_per_s"));
  Table::append(t.idle.samples, r.figure("idle_cpu_pct"));
  // The main row's emptiness stands for all six: the same result fills them together.
  if (t.idleMain.samples.empty()) {
    t.idleMain.note = t.idleWakeups.note = t.idleReference.note = t.idleFirst.note =
        t.idleFirstReference.note = t.idle.note =
            "not run: see Problems (Xvfb, openbox and xdotool: scripts/install-deps)";
  }
}

// The tastomat executable of this build with the board away, on its own X
// display (bench/board_away.py).
void measureBoardAway(const Plan& plan, Table& t) {
  const BoardAway& away = plan.boardAway;
  progress("the tastomat executable with the board away on X11: " + std::to_string(away.seconds) +
           " s with no board, " + std::to_string(away.seconds) +
           " s with the board unplugged after start, " + std::to_string(away.releaseSamples) +
           " keys held through a pulled plug");
  // One call covers the no-board seconds, the board pulled after start and the plug-ins with a key
  // held; the figures are appended as lists like the idle ones.
  const ProgramResult r = runBoardAway(away);
  Table::append(t.noBoardCpu.samples, r.figure("nob_cpu_ms_per_s"));
  Table::append(t.noBoardLines.samples, r.figure("nob_log_lines_per_min"));
  Table::append(t.noBoardWakeups.samples, r.figure("nob_wakeups_per_s"));
  Table::append(t.goneCpu.samples, r.figure("gone_cpu_ms_per_s"));
  Table::append(t.goneLines.samples, r.figure("gone_log_lines_per_min"));
  Table::append(t.goneWakeups.samples, r.figure("gone_wakeups_per_s"));
  Table::append(t.releaseChannel.samples, r.figure("release_channel_s"));
  Table::append(t.releaseRow.samples, r.figure("release_row_s"));
  // Replaces the notes rather than adding to them; only this measurement fills them.
  t.notes = r.notes;
  for (Row* row : {&t.noBoardCpu, &t.noBoardLines, &t.noBoardWakeups, &t.goneCpu, &t.goneLines,
                   &t.goneWakeups, &t.releaseChannel, &t.releaseRow}) {
    row->note = "not run: see Problems (Xvfb, openbox and xdotool: scripts/install-deps)";
  }
}

// tastomat-ctl of this build, alone and through the tastomat executable, and
// the panel's own click beside it (bench/companion.py).
void measureCompanion(const Plan& plan, Table& t) {
  progress("tastomat-ctl on 6: " + std::to_string(plan.companion.samples) +
           " runs alone without a session bus, as many on one, as many through the panel on "
           "X11 taking turns with clicks");
  const ProgramResult r = runCompanion(plan.companion);
  Table::append(t.ctlNoBus.samples, r.figure("ctl_nobus_first_ms"));
  Table::append(t.ctlBus.samples, r.figure("ctl_bus_first_ms"));
  Table::append(t.ctlPanel.samples, r.figure("ctl_panel_first_ms"));
  Table::append(t.clickPanel.samples, r.figure("click_first_ms"));
  Table::append(t.clickTool.samples, r.figure("click_tool_ms"));
  for (Row* row : {&t.ctlNoBus, &t.ctlBus, &t.ctlPanel, &t.clickPanel, &t.clickTool}) {
    row->note = "not measured: see Problems";
  }
}

// Press duration 250 ms: presses, queries, the group action, memory; each run
// followed by the limit sender's presses.
void measureShortPresses(const Plan& plan, Table& t, const std::string& limitSender) {
  // Checked once: without the limit sender its rows get a note and the program runs go on alone.
  const bool withLimit = std::filesystem::exists(limitSender);
  if (!withLimit) {
    skip(t.limit, "not run: no limit sender at " + limitSender);
  }
  // Runs are numbered from 1 for the progress lines; each builds its own script, so nothing
  // carries from one run to the next.
  for (int run = 1; run <= plan.programRuns; ++run) {
    progress("program run " + std::to_string(run) + "/" + std::to_string(plan.programRuns) +
             " at 250 ms: " + std::to_string(plan.pressesPerRun) + " presses, " +
             std::to_string(plan.queriesPerRun) + " queries, group action 79");
    ProgramScript script;
    script.pressDurationMs = shortPressMs;
    script.presses = plan.pressesPerRun;
    script.queries = plan.queriesPerRun;
    // Only the 250 ms runs include the group action, so waitGap and the memory row come from these
    // runs alone.
    script.groupAction = true;
    // The 15 s bounds the whole run: start-up, five presses of about a second each, five queries
    // and the four presses of the group action.
    const ProgramResult r = runProgram(script, 15s);
    t.addStartup(r);
    addPauseErrors(t.pause250, r.commands, shortPressMs);
    // The pauses of one press: six halves (rounded down, as the program does) and one whole.
    const int halfPressMs = shortPressMs / 2;
    // With 250 ms: 250 / 2 = 125, 6 × 125 + 250 = 1000 ms, the pauses the overhead row subtracts
    // from each whole press.
    const double nominalPausesMs = 6.0 * halfPressMs + shortPressMs;
    for (double ms : r.figure("press_ms")) {
      t.overhead.samples.push_back(ms - nominalPausesMs);
    }
    // query_action_ms and group_wait_gap_ms are appended whole; how many values come per run is up
    // to the child's result.
    Table::append(t.queryAction.samples, r.figure("query_action_ms"));
    Table::append(t.waitGap.samples, r.figure("group_wait_gap_ms"));
    // Kilobytes to megabytes by 1024: 51200 kB shows as 50 MB against the 60 MB goal.
    for (double kb : r.figure("peak_rss_kb")) {
      t.memory.samples.push_back(kb / 1024.0);
    }
    if (withLimit) {
      progress("limit sender run " + std::to_string(run) + "/" + std::to_string(plan.programRuns));
      // Run right after its program run, so each pair meets the same machine load; beyondLimitRow
      // later pairs them by index.
      addPauseErrors(t.limit,
                     limitPresses(limitSender, shortPressMs, plan.pressesPerRun + groupPresses),
                     shortPressMs);
    }
  }
}

// The start-up duration and the longest one: single presses only.
void measureLongerPresses(const Plan& plan, Table& t) {
  for (int run = 1; run <= plan.runs1250; ++run) {
    progress("program run " + std::to_string(run) + "/" + std::to_string(plan.runs1250) +
             " at 1250 ms: " + std::to_string(plan.presses1250) + " presses");
    ProgramScript script;
    script.pressDurationMs = startPressMs;
    script.presses = plan.presses1250;
    // The time allowed grows with the count: a 1250 ms press pauses 6 × 625 + 1250 = 5000 ms, so 6
    // s each leaves about a second per press; 12 s for the full plan's two.
    const ProgramResult r = runProgram(script, 6s * plan.presses1250);
    t.addStartup(r);
    addPauseErrors(t.pause1250, r.commands, startPressMs);
  }
  // Only the quick plan has no 5000 ms runs; the note says so instead of leaving the rows blank.
  if (plan.runs5000 == 0) {
    skip(t.pause5000, "skipped (--quick)");
  }
  for (int run = 1; run <= plan.runs5000; ++run) {
    progress("program run " + std::to_string(run) + "/" + std::to_string(plan.runs5000) +
             " at 5000 ms: 1 press (20 s)");
    ProgramScript script;
    script.pressDurationMs = longPressMs;
    script.presses = 1;
    // One 5000 ms press pauses 6 × 2500 + 5000 = 20000 ms, hence 20 s in the message and 21 s
    // allowed.
    const ProgramResult r = runProgram(script, 21s);
    t.addStartup(r);
    addPauseErrors(t.pause5000, r.commands, longPressMs);
  }
}

// The main window left alone, on a real X server as on a desktop. The CPU
// figures come from the tastomat executable itself, driven from outside
// (bench/idle_x11.py); the paints from the scripted program, which can count
// them with its own event filter.
void measureIdle(const Plan& plan, Table& t) {
  measureShippedIdle(plan, t);
  // Without Xvfb only the paint row is left without samples; the executable's idle rows above have
  // already been tried.
  const X11Display display;
  if (!display.available()) {
    t.idlePaints.note = "not run: no Xvfb (scripts/install-deps)";
    return;
  }
  progress(std::to_string(plan.idleRuns) + " idle program runs side by side on X display " +
           display.name() + ", " + std::to_string(plan.idleS) + " s");
  std::vector<ProgramChild> children;
  // Room for every child up front, so no reallocation moves one while the others start.
  children.reserve(static_cast<std::size_t>(plan.idleRuns));
  {
    const ChildrenOnDisplay onDisplay(display);
    ProgramScript script;
    script.idleS = plan.idleS;
    for (int run = 0; run < plan.idleRuns; ++run) {
      children.push_back(startProgram(script));
    }
  }
  for (ProgramChild& child : children) {
    // Each gets its idle time plus runSlack; the children are collected in start order.
    const ProgramResult r = finishProgram(child, std::chrono::seconds(plan.idleS) + runSlack);
    // Idle runs feed the start-up row too.
    t.addStartup(r);
    Table::append(t.idlePaints.samples, r.figure("idle_paints"));
  }
}

// The board link without the program around it, and the shell loop.
void measureOtherSenders(const Plan& plan, Table& t, const std::string& shellScript) {
  progress("sleepMs(" + std::to_string(halfStartPressMs) + ") x " +
           std::to_string(plan.sleepCalls));
  t.sleep.samples = sleepErrors(plan.sleepCalls, halfStartPressMs);

  progress("input queries on the board link alone");
  for (int run = 0; run < plan.queryRuns; ++run) {
    // Five runs of 100 queries each in either plan, all appended to one row.
    Table::append(t.query.samples, boardQueries(plan.queriesPerQueryRun));
  }
  // Board-link presses at 250 ms, five per run, without a window.
  for (int run = 1; run <= plan.boardPressRuns; ++run) {
    progress("board link press run " + std::to_string(run) + "/" +
             std::to_string(plan.boardPressRuns));
    addPauseErrors(t.boardAlone, boardPresses(shortPressMs, plan.boardPressesPerRun), shortPressMs);
  }
  // An empty path or a missing file skips the shell rows; everything before this has already run.
  if (shellScript.empty() || !std::filesystem::exists(shellScript)) {
    skip(t.shell, "not run: no shell script (--shell-script scripts/bench)");
    return;
  }
  // Two presses per shell run: five runs in the full plan, three in the quick.
  for (int run = 1; run <= plan.shellRuns; ++run) {
    progress("shell loop run " + std::to_string(run) + "/" + std::to_string(plan.shellRuns));
    addPauseErrors(t.shell, shellPresses(shellScript, shortPressMs, plan.shellPresses),
                   shortPressMs);
  }
}

// Ratio of the two medians over runs: shell 3.0 ms against ours 0.4 ms gives 7.5, above the goal
// of 5. No samples on either side, or a zero median of ours, leave the note "not measured" in
// place.
Row ratioRow(const std::string& stat, const Row& shell, const Row& ours) {
  Row ratio{"ours tighter than the shell loop at 250 ms (shell / ours, " + stat + ")",
            "x",
            {},
            "ratio of medians",
            Goal{5, true, "ours >= 5x tighter"},
            "not measured"};
  if (!shell.samples.empty() && !ours.samples.empty()) {
    const double oursMedian = spreadOf(ours.samples).median;
    if (oursMedian > 0) {
      ratio.samples.push_back(spreadOf(shell.samples).median / oursMedian);
    }
  }
  return ratio;
}

// Ours minus the limit, run by run (each program run beside the limit run after it).
Row beyondLimitRow(const std::string& stat, const Row& limit, const Row& ours,
                   std::optional<Goal> goal) {
  // Pairs the i-th sample of each row and stops at the shorter one; a limit of 0.30 ms beside ours
  // at 0.45 ms gives 0.15 ms.
  Row beyond{"ours beyond the limit at 250 ms (ours - limit, " + stat + " of each run)",
             "ms",
             {},
             "run pairs",
             std::move(goal),
             "not measured"};
  for (std::size_t i = 0; i < limit.samples.size() && i < ours.samples.size(); ++i) {
    beyond.samples.push_back(ours.samples[i] - limit.samples[i]);
  }
  return beyond;
}

// One list for both the full table and --companion, so these rows print in the same order either
// way.
std::vector<Row> companionRows(const Table& t) {
  return {t.ctlNoBus, t.ctlBus, t.ctlPanel, t.clickPanel, t.clickTool};
}

// The ratio and beyond-limit rows are computed here from samples already collected, and their
// place in this list is where they print.
std::vector<Row> allRows(const Table& t) {
  std::vector<Row> rows{
      t.sleep,
      t.pause250.p50,
      t.pause250.p90,
      t.pause250.p99,
      t.pause250.max,
      t.limit.p50,
      t.limit.p90,
      t.limit.p99,
      t.limit.max,
      beyondLimitRow("p50", t.limit.p50, t.pause250.p50, std::nullopt),
      beyondLimitRow("p90", t.limit.p90, t.pause250.p90, Goal{0.5, false, "<= 0.5 ms"}),
      beyondLimitRow("max", t.limit.max, t.pause250.max, std::nullopt),
      t.boardAlone.p50,
      t.boardAlone.p90,
      t.boardAlone.p99,
      t.boardAlone.max,
      t.pause1250.p50,
      t.pause1250.p90,
      t.pause1250.p99,
      t.pause1250.max,
      t.pause5000.p50,
      t.pause5000.p90,
      t.pause5000.p99,
      t.pause5000.max,
      t.overhead,
      t.query,
      t.queryAction,
      t.waitGap,
      t.idleMain,
      t.idleWakeups,
      t.idleReference,
      t.idleFirst,
      t.idleFirstReference,
      t.idlePaints,
      t.idle,
      t.noBoardCpu,
      t.noBoardLines,
      t.noBoardWakeups,
      t.goneCpu,
      t.goneLines,
      t.goneWakeups,
      t.releaseChannel,
      t.releaseRow,
  };
  const std::vector<Row> companion = companionRows(t);
  rows.insert(rows.end(), companion.begin(), companion.end());
  // Start-up, memory, the shell loop and its ratios close the table.
  rows.insert(rows.end(), {
                              t.startup,
                              t.memory,
                              t.shell.p50,
                              t.shell.max,
                              ratioRow("p50", t.shell.p50, t.pause250.p50),
                              ratioRow("max", t.shell.max, t.pause250.max),
                          });
  return rows;
}

void printTable(const Table& t, const BenchOptions& options, const std::string& loadAtStart,
                const std::string& pressureAtStart, double minutes) {
  const bool quick = options.quick;
  std::string kind = quick ? "quick run (--quick)" : "full run";
  // --companion overrides the kind and keeps the quick marker.
  if (options.companionOnly) {
    kind = std::string("the tastomat-ctl rows alone (--companion") + (quick ? " --quick)" : ")");
  }
  // The row list and the description both follow --companion.
  const std::vector<Row> rows = options.companionOnly ? companionRows(t) : allRows(t);
  const char* what =
      options.companionOnly
          ? "tastomat-ctl, alone and through the tastomat executable on Xvfb"
          : "the program (QtPlatform; offscreen, and the tastomat executable on Xvfb "
            "for the idle rows), tastomat-ctl";
  // snprintf cuts the header at 767 characters plus the terminator rather than overrunning the
  // buffer.
  char header[768];
  std::snprintf(header, sizeof header,
                "DEMO-Tastomat benchmark, %s: %s, the stand-in board boardsim on 127.0.0.1.\n"
                "Machine: %u cores (shared); load average (1 min) %s at the start, %s at the "
                "end; CPU pressure (share of the last minute in which a task waited for a CPU) "
                "%s at the start, %s at the end; %.1f minutes.\n",
                kind.c_str(), what, std::thread::hardware_concurrency(), loadAtStart.c_str(),
                loadAverage().c_str(), pressureAtStart.c_str(), cpuPressure().c_str(), minutes);
  std::fputs(header, stdout);
  // The quick-run explanation belongs to the full table, so --companion leaves it out.
  if (quick && !options.companionOnly) {
    std::fputs(
        "Quick run: the 5000 ms presses are skipped, there are fewer runs, the idle main "
        "loop is measured once, right after login, over 10 s (the full run: twice, over 30 s "
        "from four minutes after login on), and the board away over 15 s each with three "
        "plug-ins (the full run: 60 s each, eight plug-ins), and tastomat-ctl 4 times each "
        "way (the full run: 10).\n",
        stdout);
  }
  std::fputs("\n", stdout);
  std::fputs(renderTable(rows).c_str(), stdout);
  if (!options.companionOnly) {
    // The pause-error explanation goes only with the full table, which has those rows.
    std::fputs(
        "\nPause error: each gap between two commands of a press as boardsim timestamps their "
        "arrival, minus its nominal pause; p50/p90/p99/max per run.\n",
        stdout);
  }
  // Printed in both kinds, since the companion rows appear in both.
  std::fputs(
      "\ntastomat-ctl and the click: from time.monotonic() right before the process (or "
      "xdotool) is started to the command's time in boardsim's log (CLOCK_MONOTONIC, the same "
      "clock); bench/companion.py.\n",
      stdout);
  if (!t.notes.empty()) {
    std::fputs("\nThe board's log lines on standard error in the runs with the board away:\n",
               stdout);
    for (const std::string& text : t.notes) {
      std::fprintf(stdout, "    %s\n", text.c_str());
    }
  }
  // Problems gathered during all the measurements, among them boardsim logs that gave no pause
  // errors.
  if (!problems().empty()) {
    std::fputs("\nProblems:\n", stdout);
    for (const std::string& text : problems()) {
      std::fprintf(stdout, "- %s\n", text.c_str());
    }
  }
  // Flushes so the table is out before the exit code is returned.
  std::fflush(stdout);
}

}  // namespace

// Load and pressure are read before any run and again when printing, so the header shows both
// ends.
int runBenchmark(const BenchOptions& options) {
  // A reference to one of the two constant plans; --quick picks the smaller.
  const Plan& plan = options.quick ? quickPlan : fullPlan;
  const std::string loadAtStart = loadAverage();
  const std::string pressureAtStart = cpuPressure();
  const auto benchStart = Clock::now();

  // The table exists before any run, so each measurement only appends to its rows.
  Table table(plan);
  // --companion runs only the companion measurement; the other rows stay empty and are not
  // printed.
  if (options.companionOnly) {
    measureCompanion(plan, table);
  } else {
    // Measurements run one after another on the same machine; the table is filled as they go and
    // printed once at the end.
    measureShortPresses(plan, table, options.limitSender);
    measureLongerPresses(plan, table);
    measureIdle(plan, table);
    measureBoardAway(plan, table);
    measureCompanion(plan, table);
    measureOtherSenders(plan, table, options.shellScript);
  }

  // Elapsed steady-clock seconds over 60: a 90 s benchmark prints 1.5 minutes.
  const double minutes = std::chrono::duration<double>(Clock::now() - benchStart).count() / 60.0;
  printTable(table, options, loadAtStart, pressureAtStart, minutes);
  // Any problem reported during the runs makes the exit code 1, even though the table was printed.
  return problems().empty() ? 0 : 1;
}

}  // namespace tastomat::bench

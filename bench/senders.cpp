// SPDX-License-Identifier: MIT
// The senders the program is compared with: its board link alone, a shell loop, the bare limit.
#include "bench/senders.h"

#include <chrono>
#include <optional>

#include "bench/program_children.h"
#include "bench/report.h"
#include "bench/stats.h"
#include "board/board_link.h"
#include "board/input_query.h"
#include "board/key_press.h"
#include "board/link_loop.h"
#include "board/sleep_ms.h"
#include "panel/input_display.h"
#include "tests/support/child_process.h"

namespace tastomat::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Controls that drop every call, so showReadings runs with no window at all and only the
// InputDisplay keeps what was read.
class NoWindow final : public Controls {
 public:
  void setEnabled(int, bool) override {}
  void setText(int, const std::string&) override {}
  void setTextColour(int, Rgb) override {}
  void resetTextColour(int) override {}
};

// A link from the benchmark's own process to its boardsim, or a problem.
std::optional<BoardLink> connectTo(const BoardsimProcess& sim, const std::string& run) {
  BoardLink link(LinkSettings{"127.0.0.1", static_cast<std::uint16_t>(sim.port()), 2000, 3000});
  // An empty action does nothing but connect, so done tells whether the connection came at all.
  if (!runLinkAction(link, {}).done) {
    problem("no connection to boardsim for the " + run + " run");
    return std::nullopt;
  }
  return link;
}

// Runs another program against a fresh boardsim; gives what boardsim logged.
std::vector<SimLogEntry> pressesBy(const std::string& who, std::vector<std::string> argv,
                                   int pressDurationMs, int count) {
  // A fresh boardsim for each call, so the log it returns holds only this sender's commands.
  BoardsimProcess sim(boardInputs);
  // The sender gets port, press duration and count as its last three arguments, in this order.
  argv.push_back(std::to_string(sim.port()));
  argv.push_back(std::to_string(pressDurationMs));
  argv.push_back(std::to_string(count));
  const std::string err = sim.folder() + "/sender.err";
  // A non-zero exit is noted as a problem with its stderr, but boardsim's log is still returned,
  // so the caller gets whatever did go out.
  const int code = finishProcess(startProcess(argv, sim.folder() + "/sender.out", err), runSlack);
  if (code != 0) {
    problem(who + " ended with code " + std::to_string(code) + ": " + readFile(err));
  }
  return sim.commands();
}

}  // namespace

std::vector<double> sleepErrors(int calls, int pauseMs) {
  std::vector<double> errors;
  errors.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    sleepMs(pauseMs);
    // The overshoot in ms: a 10 ms pause that returns after 10.4 ms gives 0.4, and one that
    // returns early gives a negative value.
    errors.push_back(msBetween(start, Clock::now()) - pauseMs);
  }
  return errors;
}

std::vector<double> boardQueries(int count) {
  BoardsimProcess sim(boardInputs);
  auto link = connectTo(sim, "query");
  if (!link) {
    return {};
  }
  InputDisplay display;
  const PanelSettings settings;
  NoWindow window;
  const auto query = [&] {
    // Each query goes from the link to the readings to the display, just as the program does it,
    // so the timing includes showing the readings.
    showReadings(readingsOf(runLinkAction(*link, queryAction(0))), display, settings, window);
  };
  query();  // the first one warms caches up; not counted
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    query();
    times.push_back(msBetween(start, Clock::now()));
  }
  link->close();
  // The display keeps what the queries showed; if the first analog and digital inputs differ from
  // what boardsim was started with, the timings did not come from real readings.
  if (display.analogValue[0] != "2,50" || display.digitalState[0] != "OFFEN") {
    problem("the query run did not read the board's inputs");
  }
  return times;
}

std::vector<SimLogEntry> boardPresses(int pressDurationMs, int count) {
  BoardsimProcess sim(boardInputs);
  auto link = connectTo(sim, "press");
  if (!link) {
    return {};
  }
  // The same key for every press, each one sent as its own action after the one before it.
  const KeyPress device01On{0, 0, 1, 3, 0, 0};
  for (int i = 0; i < count; ++i) {
    runLinkAction(*link, pressAction(device01On, pressDurationMs));
  }
  link->close();
  // The log is read after the link is closed, so it holds every command of the run.
  return sim.commands();
}

std::vector<SimLogEntry> shellPresses(const std::string& script, int pressDurationMs, int count) {
  // The script runs under bash with this flag before pressesBy appends port, duration and count.
  return pressesBy("the shell loop", {"/bin/bash", script, "--shell-press"}, pressDurationMs,
                   count);
}

std::vector<SimLogEntry> limitPresses(const std::string& sender, int pressDurationMs, int count) {
  return pressesBy("the limit sender", {sender}, pressDurationMs, count);
}

}  // namespace tastomat::bench

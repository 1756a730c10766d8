// SPDX-License-Identifier: MIT
// Runs of the real program as child processes, each against its own boardsim.
#include "bench/program_children.h"

#include <algorithm>

#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "bench/report.h"
#include "tests/support/child_process.h"

namespace tastomat::bench {
namespace {

// The "name value" lines of a run's output into the result; "problem" lines
// become problems of the benchmark, "note" lines its notes.
void readFigures(const std::string& path, ProgramResult& result) {
  std::istringstream lines(readFile(path));
  std::string name;
  while (lines >> name) {
    std::string rest;
    std::getline(lines, rest);
    if (name == "problem") {
      problem("program run:" + rest);
    } else if (name == "note") {
      const auto start = rest.find_first_not_of(' ');
      result.notes.push_back(start == std::string::npos ? std::string() : rest.substr(start));
    } else {
      result.figures[name].push_back(std::stod(rest));
    }
  }
}

}  // namespace

const std::vector<std::string> boardInputs{"--adc1", "512", "--adc2", "1023", "--port1", "1"};

std::vector<double> ProgramResult::figure(const std::string& name) const {
  const auto found = figures.find(name);
  return found == figures.end() ? std::vector<double>{} : found->second;
}

ProgramChild startProgram(ProgramScript script) {
  ProgramChild child;
  child.sim = std::make_unique<BoardsimProcess>(boardInputs);
  script.boardPort = child.sim->port();
  std::vector<std::string> argv{ownExecutable(), "program"};
  for (std::string& arg : scriptArguments(script)) {
    argv.push_back(std::move(arg));
  }
  child.out = child.sim->folder() + "/program.out";
  child.err = child.sim->folder() + "/program.err";
  child.pid = startProcess(argv, child.out, child.err);
  return child;
}

ProgramResult finishProgram(ProgramChild& child, std::chrono::milliseconds timeout) {
  ProgramResult result;
  const int code = finishProcess(child.pid, timeout);
  readFigures(child.out, result);
  if (code != 0) {
    problem("a program run ended with code " + std::to_string(code) + "; its stderr:\n" +
            readFile(child.err));
  }
  result.commands = child.sim->commands();
  result.ok = code == 0;
  return result;
}

ProgramResult runProgram(const ProgramScript& script, std::chrono::milliseconds expected) {
  ProgramChild child = startProgram(script);
  return finishProgram(child, expected + runSlack);
}

ProgramResult runShippedIdle(const ShippedIdle& plan) {
  ProgramResult result;
  std::string folder = "/tmp/tastomat-bench-idle.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    problem("idle runs of the tastomat executable: no temporary folder");
    return result;
  }
  const std::string out = folder + "/idle.out";
  const std::string err = folder + "/idle.err";
  const std::string script = std::string(TASTOMAT_SOURCE_DIR) + "/bench/idle_x11.py";
  const pid_t pid = startProcess(
      {"/usr/bin/python3", script, "--build", TASTOMAT_BINARY_DIR, "--runs",
       std::to_string(plan.runs), "--settle", std::to_string(plan.settleS), "--seconds",
       std::to_string(plan.seconds), "--first", std::to_string(plan.firstS)},
      out, err);
  const int perRun = std::max(plan.settleS, plan.firstS + 3) + plan.seconds + 60;
  const int code = finishProcess(pid, std::chrono::seconds(plan.runs * perRun));
  readFigures(out, result);
  if (code != 0) {
    problem("bench/idle_x11.py ended with code " + std::to_string(code) + "; its stderr:\n" +
            readFile(err));
  }
  result.ok = code == 0;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}

ProgramResult runBoardAway(const BoardAway& plan) {
  ProgramResult result;
  std::string folder = "/tmp/tastomat-bench-away.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    problem("runs with the board away: no temporary folder");
    return result;
  }
  const std::string out = folder + "/away.out";
  const std::string err = folder + "/away.err";
  const std::string script = std::string(TASTOMAT_SOURCE_DIR) + "/bench/board_away.py";
  const pid_t pid = startProcess(
      {"/usr/bin/python3", script, "--build", TASTOMAT_BINARY_DIR, "--seconds",
       std::to_string(plan.seconds), "--release-samples", std::to_string(plan.releaseSamples)},
      out, err);
  // Two measured stretches and up to 15 s out plus 20 s for the release a sample.
  const int bound = 2 * plan.seconds + 40 * plan.releaseSamples + 180;
  const int code = finishProcess(pid, std::chrono::seconds(bound));
  readFigures(out, result);
  if (code != 0) {
    problem("bench/board_away.py ended with code " + std::to_string(code) + "; its stderr:\n" +
            readFile(err));
  }
  result.ok = code == 0;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}

ProgramResult runCompanion(const Companion& plan) {
  ProgramResult result;
  std::string folder = "/tmp/tastomat-bench-companion.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    problem("runs of tastomat-ctl: no temporary folder");
    return result;
  }
  const std::string out = folder + "/companion.out";
  const std::string err = folder + "/companion.err";
  const std::string script = std::string(TASTOMAT_SOURCE_DIR) + "/bench/companion.py";
  const pid_t pid = startProcess({"/usr/bin/python3", script, "--build", TASTOMAT_BINARY_DIR,
                                  "--samples", std::to_string(plan.samples), "--press-ms", "250"},
                                 out, err);
  // About 2 s a run alone and 4 s a call and a click, the panel's start, and
  // room for every run to end at its 30 s bound.
  const int bound = 120 + 4 * 30 * plan.samples;
  const int code = finishProcess(pid, std::chrono::seconds(bound));
  readFigures(out, result);
  if (code != 0) {
    problem("bench/companion.py ended with code " + std::to_string(code) + "; its stderr:\n" +
            readFile(err));
  }
  result.ok = code == 0;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}

}  // namespace tastomat::bench

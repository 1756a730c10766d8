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

namespace {

// Runs one of bench/'s Python scripts on this build, in a temporary folder of
// its own, and reads the figures it prints; what tells what it measures (for
// a problem), bound how long it may take.
ProgramResult runBenchScript(const std::string& name, std::vector<std::string> options,
                             std::chrono::seconds bound, const std::string& what) {
  ProgramResult result;
  std::string folder = "/tmp/tastomat-bench-" + name + ".XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    problem(what + ": no temporary folder");
    return result;
  }
  const std::string out = folder + "/" + name + ".out";
  const std::string err = folder + "/" + name + ".err";
  std::vector<std::string> argv{"/usr/bin/python3",
                                std::string(TASTOMAT_SOURCE_DIR) + "/bench/" + name + ".py",
                                "--build", TASTOMAT_BINARY_DIR};
  argv.insert(argv.end(), options.begin(), options.end());
  const pid_t pid = startProcess(argv, out, err);
  const int code = finishProcess(pid, bound);
  readFigures(out, result);
  if (code != 0) {
    problem("bench/" + name + ".py ended with code " + std::to_string(code) + "; its stderr:\n" +
            readFile(err));
  }
  result.ok = code == 0;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}

}  // namespace

ProgramResult runShippedIdle(const ShippedIdle& plan) {
  const int perRun = std::max(plan.settleS, plan.firstS + 3) + plan.seconds + 60;
  return runBenchScript(
      "idle_x11",
      {"--runs", std::to_string(plan.runs), "--settle", std::to_string(plan.settleS), "--seconds",
       std::to_string(plan.seconds), "--first", std::to_string(plan.firstS)},
      std::chrono::seconds(plan.runs * perRun), "idle runs of the tastomat executable");
}

ProgramResult runBoardAway(const BoardAway& plan) {
  // Two measured stretches and up to 15 s out plus 20 s for the release a sample.
  const int bound = 2 * plan.seconds + 40 * plan.releaseSamples + 180;
  return runBenchScript("board_away",
                        {"--seconds", std::to_string(plan.seconds), "--release-samples",
                         std::to_string(plan.releaseSamples)},
                        std::chrono::seconds(bound), "runs with the board away");
}

ProgramResult runCompanion(const Companion& plan) {
  // About 2 s a run alone and 4 s a call and a click, the panel's start, and
  // room for every run to end at its 30 s bound.
  const int bound = 120 + 4 * 30 * plan.samples;
  return runBenchScript("companion",
                        {"--samples", std::to_string(plan.samples), "--press-ms", "250"},
                        std::chrono::seconds(bound), "runs of tastomat-ctl");
}

}  // namespace tastomat::bench

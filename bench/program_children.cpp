// SPDX-License-Identifier: MIT
// Runs of the real program as child processes, each against its own boardsim.
#include "bench/program_children.h"

#include <sstream>

#include "bench/report.h"
#include "tests/support/child_process.h"

namespace tastomat::bench {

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
  std::istringstream lines(readFile(child.out));
  std::string name;
  while (lines >> name) {
    std::string rest;
    std::getline(lines, rest);
    if (name == "problem") {
      problem("program run:" + rest);
    } else {
      result.figures[name].push_back(std::stod(rest));
    }
  }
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

}  // namespace tastomat::bench

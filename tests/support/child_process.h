// SPDX-License-Identifier: MIT
// Starting, waiting for and stopping child processes (boardsim, the program,
// the benchmark's shell loop), and reading the files they write.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tastomat {

// Starts argv[0] (a path) with stdin from /dev/null, stdout into stdoutPath and
// stderr into stderrPath (empty: this process's stderr), every signal unblocked
// and SIGTERM, SIGINT and SIGPIPE at their default actions (a test runner may
// have changed them). Gives the process id, or -1 with errno set.
pid_t startProcess(const std::vector<std::string>& argv, const std::string& stdoutPath,
                   const std::string& stderrPath = {});

// Reaps the child once it has ended, waiting at most `timeout` (zero: just
// looks). Gives its wait status, -1 if it cannot be waited for (not our child),
// or none while it still runs.
std::optional<int> waitProcess(pid_t pid, std::chrono::milliseconds timeout);

// Kills the child (SIGKILL) and reaps it; gives its wait status.
int killProcess(pid_t pid);

// Waits for the child at most `timeout`; one that overran is killed. Gives the
// exit code, or -1 for a kill, a signal, a failed wait or no child (pid <= 0).
int finishProcess(pid_t pid, std::chrono::milliseconds timeout);

// This executable, to start it again in a child mode.
std::string ownExecutable();

// The whole file; empty if it cannot be read.
std::string readFile(const std::string& path);

}  // namespace tastomat

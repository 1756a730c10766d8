// SPDX-License-Identifier: MIT
// Starting, waiting for and stopping child processes (boardsim, the program,
// the benchmark's shell loop), and reading the files they write.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Declared here because no standard header has to declare it; passing it to posix_spawn gives the
// child this process's environment as it is at the moment of the call.
extern char** environ;

namespace tastomat {
namespace {

using namespace std::chrono_literals;
// waitProcess looks again after each interval, so a timeout is overrun by about one interval plus
// scheduling delay.
constexpr auto pollInterval = 5ms;
// O_TRUNC empties an existing file, so output from an earlier run in the same folder never trails
// behind the new output.
constexpr int outputFlags = O_WRONLY | O_CREAT | O_TRUNC;

}  // namespace

pid_t startProcess(const std::vector<std::string>& argv, const std::string& stdoutPath,
                   const std::string& stderrPath) {
  // posix_spawn wants non-const char*, so the pointers point into this copy, which lives until
  // posix_spawn has returned.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  pointers.reserve(args.size() + 1);
  for (std::string& arg : args) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // A child that reads stdin gets end of file at once instead of waiting on the test's terminal.
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, stdoutPath.c_str(), outputFlags, 0644);
  if (!stderrPath.empty()) {
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, stderrPath.c_str(), outputFlags, 0644);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  // The empty mask unblocks every signal, and the second set resets the three listed signals to
  // their default actions; neither takes effect without the flags set below.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path; it reports failure as its return
  // value and leaves errno alone.
  const int failed = posix_spawn(&pid, pointers[0], &files, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  return pid;
}

std::optional<int> waitProcess(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return status;
    }
    // EINTR means try again; any other error, such as ECHILD for a process that is not our child
    // or was already reaped, gives -1.
    if (done < 0 && errno != EINTR) {
      return -1;
    }
    // The deadline is checked only after waitpid, so a zero timeout still looks once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(pollInterval);
  }
}

int killProcess(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

int finishProcess(pid_t pid, std::chrono::milliseconds timeout) {
  // waitpid treats 0 and -1 as "any child", so these pids are refused here.
  if (pid <= 0) {
    return -1;
  }
  const std::optional<int> status = waitProcess(pid, timeout);
  if (!status) {
    killProcess(pid);
    return -1;
  }
  // Only a normal exit gives a code, e.g. exit 3 gives 3; a death by signal and waitProcess's -1
  // both give -1.
  return *status != -1 && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string ownExecutable() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// A file that cannot be opened streams no bytes, so the result is an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tastomat

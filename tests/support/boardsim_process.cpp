// SPDX-License-Identifier: MIT
// Runs boardsim, the stand-in board, as a child process of a test and reads its log.
#include "tests/support/boardsim_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"

namespace tastomat {
namespace {

using namespace std::chrono_literals;
// Runs one boardsim child process per object. The constructor makes a private temporary folder,
// starts boardsim with its port, log, control and stdout files in that folder, and waits for the
// port file; the destructor stops the process and removes the folder. The log is read by
// re-reading the whole file and keeping only complete lines, and the waits poll it every
// pollInterval. setControl rewrites the control file and waits for boardsim to log that it took or
// refused the change, keeping per-key bookkeeping in controls_ and requests_ between calls.
constexpr auto pollInterval = 5ms;
constexpr auto startTimeout = 10s;
constexpr auto termTimeout = 3s;

std::string makeFolder() {
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the six Xs in place and creates
  // the folder with owner-only access.
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/boardsim.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("boardsim: cannot make a temporary folder: " +
                             std::string(std::strerror(errno)));
  }
  return pattern;
}

// Decodes a wait status: a normal exit gives its code, a fatal signal gives its number, and
// anything else gives the raw value.
std::string describeStatus(int status) {
  if (WIFEXITED(status)) {
    return "exit code " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status));
  }
  return "status " + std::to_string(status);
}

}  // namespace

std::int64_t monotonicUsecNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // CLOCK_MONOTONIC does not move when the wall clock changes, so differences of these values can
  // time delays; seconds and nanoseconds are both converted to microseconds.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::string boardsimPath() {
  // The path is fixed at compile time through the TASTOMAT_BOARDSIM_PATH macro.
  return TASTOMAT_BOARDSIM_PATH;
}

BoardsimProcess::BoardsimProcess(std::vector<std::string> args) : folder_(makeFolder()) {
  // One parse per segment, as the board: a command the program splits or
  // sends along with another is answered NAK COMMAND or lost, so the test fails.
  std::vector<std::string> argv = {boardsimPath(),     "--port",     "0",
                                   "--port-file",      path("port"), "--log",
                                   path("log"),        "--control",  path("control"),
                                   "--max-seconds",    "600",        "--exit-with-parent",
                                   "--strict-segments"};
  // The caller's arguments come after the fixed ones.
  argv.insert(argv.end(), args.begin(), args.end());
  // The child's stdout goes to a file in the folder so it can be quoted when start fails.
  pid_ = startProcess(argv, path("stdout"));
  if (pid_ < 0) {
    // errno is saved before remove_all, which may change it.
    const int spawnError = errno;
    std::filesystem::remove_all(folder_);
    throw std::runtime_error("boardsim: cannot start " + boardsimPath() + ": " +
                             std::strerror(spawnError));
  }

  // The port file is missing or empty until boardsim has picked its port; an early exit ends the
  // wait at once instead of after 10 s.
  const auto deadline = std::chrono::steady_clock::now() + startTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = readFile(path("port"));
    if (!text.empty()) {
      port_ = std::atoi(text.c_str());
      return;
    }
    if (reapIfExited()) {
      break;
    }
    std::this_thread::sleep_for(pollInterval);
  }
  // A pid_ below zero here means reapIfExited saw the child exit, so the reason is its status;
  // otherwise the deadline passed.
  const std::string why = pid_ < 0 ? describeStatus(status_) : "no port file after 10 s";
  const std::string printed = stdoutText();
  // A throwing constructor never reaches the destructor, so the process and folder are cleaned up
  // here by hand.
  stop();
  std::filesystem::remove_all(folder_);
  throw std::runtime_error("boardsim did not start (" + why + "); it printed: " + printed);
}

BoardsimProcess::~BoardsimProcess() {
  stop();
  std::error_code ignored;
  // The error_code form keeps remove_all from throwing out of a destructor.
  std::filesystem::remove_all(folder_, ignored);
}

bool BoardsimProcess::reapIfExited() {
  if (pid_ < 0) {
    return true;
  }
  // A zero timeout makes this a check that does not wait; once the child is reaped, pid_ is -1 and
  // its status is kept.
  if (const auto status = waitProcess(pid_, Timeout{0})) {
    status_ = *status;
    pid_ = -1;
    return true;
  }
  return false;
}

bool BoardsimProcess::running() {
  return !reapIfExited();
}

int BoardsimProcess::stop() {
  if (pid_ < 0) {
    return status_;
  }
  // SIGTERM goes first, then up to 3 s for the exit, then killProcess if that time passes; a
  // second call only returns the stored status.
  kill(pid_, SIGTERM);
  const auto status = waitProcess(pid_, termTimeout);
  status_ = status ? *status : killProcess(pid_);
  pid_ = -1;
  return status_;
}

std::string BoardsimProcess::logText() const {
  return readFile(path("log"));
}
std::string BoardsimProcess::stdoutText() const {
  return readFile(path("stdout"));
}

std::vector<SimLogEntry> BoardsimProcess::readLog() const {
  std::vector<SimLogEntry> entries;
  std::istringstream lines(logText());
  std::string line;
  // A line still being written has no newline yet; getline would hand it over
  // cut, so only complete lines count.
  while (std::getline(lines, line) && !lines.eof()) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) {
      continue;
    }
    // Each line is a number, one blank and the text; a line without a blank is skipped, and atoll
    // gives 0 for a number that does not parse.
    entries.push_back({std::atoll(line.substr(0, space).c_str()), line.substr(space + 1)});
  }
  return entries;
}

std::vector<SimLogEntry> BoardsimProcess::commands() const {
  std::vector<SimLogEntry> result;
  for (SimLogEntry& entry : readLog()) {
    if (entry.isCommand()) {
      result.push_back(std::move(entry));
    }
  }
  return result;
}

bool BoardsimProcess::waitForLogLines(
    const std::function<bool(const std::vector<SimLogEntry>&)>& done, Timeout timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The log is checked at least once even with a zero timeout, and the whole file is read again
    // on each poll.
    if (done(readLog())) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(pollInterval);
  }
}

bool BoardsimProcess::waitForEntry(std::string_view text, Timeout timeout) const {
  // Matches the whole text exactly, anywhere in the log, including entries written before the
  // call.
  return waitForLogLines(
      [text](const std::vector<SimLogEntry>& entries) {
        for (const SimLogEntry& entry : entries) {
          if (entry.text == text) {
            return true;
          }
        }
        return false;
      },
      timeout);
}

bool BoardsimProcess::waitForConnectionsEnded(Timeout timeout) const {
  return waitForLogLines(
      [](const std::vector<SimLogEntry>& log) {
        const auto ended = std::count_if(log.begin(), log.end(), [](const SimLogEntry& e) {
          return e.text == "#close" || e.text == "#close reset";
        });
        const auto taken = std::count_if(log.begin(), log.end(),
                                         [](const SimLogEntry& e) { return e.text == "#connect"; });
        // True only when at least one connection was taken and each one has a #close or #close
        // reset; before any #connect it keeps waiting.
        return taken > 0 && ended == taken;
      },
      timeout);
}

bool BoardsimProcess::setControl(const std::string& key, const std::string& value,
                                 Timeout timeout) {
  // boardsim takes only what changed in the file: a one-shot request needs one
  // more line each time, and a value already there is set.
  const bool oneShot = (key == "restart" || key == "late-next") && value != "0";
  if (oneShot) {
    ++requests_[key];
  } else if (const auto known = controls_.find(key); known != controls_.end()) {
    if (known->second == value) {
      return true;
    }
  }
  if (!oneShot) {
    controls_[key] = value;
  }
  // Only log entries after this count are searched, so a matching line from an earlier call does
  // not count.
  const std::size_t seen = readLog().size();
  {
    // The whole file is rewritten each time: every plain control once, then each one-shot key once
    // per request so far, always as key=1. The stream closes at the end of this scope, before the
    // rename.
    std::ofstream out(path("control.tmp"), std::ios::trunc);
    for (const auto& [k, v] : controls_) {
      out << k << '=' << v << '\n';
    }
    for (const auto& [k, count] : requests_) {
      for (int i = 0; i < count; ++i) {
        out << k << "=1\n";
      }
    }
  }
  // rename gives the file a new inode, so boardsim sees the change even within
  // one tick of the file system's clock.
  if (std::rename(path("control.tmp").c_str(), path("control").c_str()) != 0) {
    return false;
  }
  const std::string applied = "#control " + key + "=" + value;
  bool refused = false;
  // Waits for boardsim's #control line with this key and value, or stops early at any
  // #control-error after the mark; an error found in the same pass as the applied line still
  // counts as refused.
  const bool taken = waitForLogLines(
      [&](const std::vector<SimLogEntry>& entries) {
        for (std::size_t i = seen; i < entries.size(); ++i) {
          if (entries[i].text == applied) {
            return true;
          }
          if (entries[i].text.rfind("#control-error", 0) == 0) {
            refused = true;
          }
        }
        return refused;
      },
      timeout);
  if (!taken || refused) {
    // Else every later reload would refuse it again.
    if (oneShot) {
      --requests_[key];
    } else {
      // The plain key is removed, not set back to its earlier value.
      controls_.erase(key);
    }
    return false;
  }
  return true;
}

}  // namespace tastomat

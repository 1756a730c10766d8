// SPDX-License-Identifier: MIT
// The child-process helper: exit codes, overruns, output files and signals.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tastomat {
namespace {

using namespace std::chrono_literals;

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/child.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  pid_t shell(const std::string& script) {
    return startProcess({"/bin/sh", "-c", script}, folder + "/out", folder + "/err");
  }

  std::string folder;
};

TEST_F(ChildProcess, ExitCodeAndBothOutputsReachTheCaller) {
  const pid_t pid = shell("read line; echo \"out:$line\"; echo err >&2; exit 3");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(finishProcess(pid, 10s), 3);
  EXPECT_EQ(readFile(folder + "/out"), "out:\n");  // stdin is empty, not the test's
  EXPECT_EQ(readFile(folder + "/err"), "err\n");
}

TEST_F(ChildProcess, AnOverrunIsKilledAndReapedInTime) {
  const pid_t pid = shell("exec sleep 60");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitProcess(pid, 0ms), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(finishProcess(pid, 100ms), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(waitProcess(pid, 0ms), -1);  // reaped: no longer ours to wait for
}

TEST_F(ChildProcess, MissingProgramGivesNoProcessAndItsReason) {
  errno = 0;
  EXPECT_EQ(startProcess({folder + "/fehlt"}, folder + "/out"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(finishProcess(-1, 10s), -1);
}

// A runner that blocks SIGTERM must not pass that on: boardsim and the program
// are stopped with it.
TEST_F(ChildProcess, StartsWithTheDefaultSignalHandling) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t before;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &term, &before), 0);
  const pid_t pid = shell("kill -TERM $$; exit 0");
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ASSERT_GT(pid, 0);
  const auto status = waitProcess(pid, 10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

}  // namespace
}  // namespace tastomat

// SPDX-License-Identifier: MIT
// The executable as a script meets it: what goes to standard output and error, and the exit
// codes, for the help, a usage error and a password that is not given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/support/child_process.h"

namespace tastomat {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome runExecutable(const std::vector<std::string>& args) {
  char pattern[] = "/tmp/tastomat-ctl-exe-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  std::vector<std::string> argv{TASTOMAT_CTL_EXECUTABLE};
  argv.insert(argv.end(), args.begin(), args.end());
  // No bus (an unset address would have D-Bus start one for a display) and a
  // runtime directory of its own: nothing outside the test is asked.
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  const pid_t pid = startProcess(argv, folder + "/out", folder + "/err");
  EXPECT_GT(pid, 0);
  Outcome outcome{finishProcess(pid, std::chrono::seconds(30)), readFile(folder + "/out"),
                  readFile(folder + "/err")};
  std::filesystem::remove_all(folder);
  return outcome;
}

TEST(CompanionExecutable, StreamsAndExitCodes) {
  const Outcome help = runExecutable({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Aufruf: tastomat-ctl", 0), 0U) << help.out;
  EXPECT_EQ(help.err, "");

  const Outcome version = runExecutable({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("tastomat-ctl ", 0), 0U) << version.out;

  const Outcome usage = runExecutable({"on", "9"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("1 bis 8"), std::string::npos) << usage.err;

  // Standard input is empty (/dev/null): no password, nothing sent.
  const Outcome noPassword = runExecutable({"on", "6"});
  EXPECT_EQ(noPassword.code, 5);
  EXPECT_EQ(noPassword.out, "");
  EXPECT_NE(noPassword.err.find("falsches Passwort"), std::string::npos) << noPassword.err;
}

}  // namespace
}  // namespace tastomat

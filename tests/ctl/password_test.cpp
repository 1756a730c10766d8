// SPDX-License-Identifier: MIT
// The password from a pipe (a script's, a timer's) and from a terminal (asked, not echoed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>

#include "ctl/password_input.h"

namespace tastomat {
namespace {

std::optional<std::string> fromPipe(std::string_view input) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  std::optional<std::string> password = readPassword(fds[0], -1);
  close(fds[0]);
  return password;
}

TEST(PasswordInput, APipeGivesItsFirstLine) {
  struct Case {
    std::string_view input;
    std::optional<std::string> password;
  };
  const std::vector<Case> cases{
      {"pfau\n", "pfau"},
      {"pfau", "pfau"},            // a file without a line end
      {"pfau\r\n", "pfau"},        // written on Windows
      {"pfau\nsecond\n", "pfau"},  // the first line only
      {" pfau \n", " pfau "},      // spaces are the password's
      {"\n", ""},                  // an empty line: a wrong password
      {"", std::nullopt},          // nothing at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(fromPipe(c.input), c.password);
  }
}

TEST(PasswordInput, ALineLongerThanAnyPasswordIsCut) {
  const std::string longLine(5000, 'x');
  const std::optional<std::string> password = fromPipe(longLine + "\n");
  ASSERT_TRUE(password);
  EXPECT_LT(password->size(), longLine.size());
}

TEST(PasswordInput, ATerminalIsAskedWithoutEchoAndGetsItsEchoBack) {
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  int prompt[2];
  ASSERT_EQ(pipe(prompt), 0);

  std::optional<std::string> password;
  std::thread reader([&] { password = readPassword(terminal, prompt[1]); });
  // A person types once asked.
  char asked[16] = {};
  ASSERT_EQ(read(prompt[0], asked, 10), 10);
  EXPECT_STREQ(asked, "Passwort: ");
  const std::string typed = "pfau\n";
  ASSERT_EQ(write(controller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  reader.join();
  EXPECT_EQ(password, "pfau");

  // What the terminal showed: the line's end, never the password.
  fcntl(controller, F_SETFL, O_NONBLOCK);
  char shown[64] = {};
  const ssize_t n = read(controller, shown, sizeof shown - 1);
  const std::string echoed(shown, n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(echoed.find("pfau"), std::string::npos) << echoed;
  termios after{};
  tcgetattr(terminal, &after);
  EXPECT_NE(after.c_lflag & ECHO, 0U) << "the echo is back on";
  close(prompt[0]);
  close(prompt[1]);
  close(controller);
  close(terminal);
}

}  // namespace
}  // namespace tastomat

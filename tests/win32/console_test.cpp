// SPDX-License-Identifier: MIT
// tastomat-ctl's console parts on Windows, where they meet a pipe: the password's first line as
// UTF-8, and the output's bytes passed on unchanged.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "ctl/console_stream_win32.h"
#include "ctl/password_input.h"

namespace tastomat {
namespace {

// What readPassword reads from a pipe that carries these bytes and then ends.
std::optional<std::string> passwordFrom(const std::string& bytes) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  EXPECT_NE(CreatePipe(&readEnd, &writeEnd, nullptr, 0), 0);
  std::thread writer([&] {
    DWORD written = 0;
    WriteFile(writeEnd, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(writeEnd);
  });
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY);
  std::optional<std::string> line = readPassword(fd, _fileno(stderr));
  writer.join();
  _close(fd);  // closes readEnd too
  return line;
}

TEST(PasswordWin32, ThePipesFirstLineAsUtf8) {
  EXPECT_EQ(passwordFrom("pfau\n"), "pfau");
  EXPECT_EQ(passwordFrom("pfau\r\nrest\n"), "pfau");  // a file written on Windows
  EXPECT_EQ(passwordFrom("Grüße\n"), "Grüße");
  EXPECT_EQ(passwordFrom("ohne Zeilenende"), "ohne Zeilenende");
  EXPECT_EQ(passwordFrom("\n"), "");
  EXPECT_EQ(passwordFrom(""), std::nullopt);
  EXPECT_EQ(passwordFrom(std::string(5000, 'x') + "\n")->size(), 1024U);
}

TEST(ConsoleStreamWin32, IntoAPipeTheUtf8BytesGoOutUnchanged) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_NE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16), 0);
  {
    Utf8ConsoleBuf buffer(writeEnd);
    std::ostream out(&buffer);
    out << "Analogeingang 1: 2,50 V\n" << std::flush;
    // A flush between a character's bytes holds nothing back in a pipe.
    out << "Ger\xc3" << std::flush << "\xa4t\n";
  }  // the rest goes out when the buffer goes
  CloseHandle(writeEnd);
  std::string got(256, '\0');
  DWORD bytes = 0;
  std::string all;
  while (ReadFile(readEnd, got.data(), static_cast<DWORD>(got.size()), &bytes, nullptr) != 0 &&
         bytes > 0) {
    all.append(got.data(), bytes);
  }
  CloseHandle(readEnd);
  EXPECT_EQ(all, "Analogeingang 1: 2,50 V\nGerät\n");
}

}  // namespace
}  // namespace tastomat

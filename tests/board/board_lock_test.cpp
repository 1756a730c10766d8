// SPDX-License-Identifier: MIT
// BoardLock: one holder per endpoint, across open files and processes; where the file lies.
#include "board/board_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace tastomat {
namespace {

namespace fs = std::filesystem;

// Sets (or unsets) XDG_RUNTIME_DIR for the length of a test.
class RuntimeDirEnv {
 public:
  // Reads the old value before setting the new one. When the variable was unset, old_ stays empty,
  // so the destructor unsets it again rather than leaving an empty string behind.
  explicit RuntimeDirEnv(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
      old_ = old;
    }
    set(value);
  }
  // Restores what was there at construction. This also holds when a nested instance, as in the
  // unavailable-directory test, lays a second value over the fixture's own.
  ~RuntimeDirEnv() { set(old_); }
  // Copies are deleted because each copy would restore the variable on its own, and the later
  // restore would undo the earlier one.
  RuntimeDirEnv(const RuntimeDirEnv&) = delete;
  RuntimeDirEnv& operator=(const RuntimeDirEnv&) = delete;

 private:
  // An empty optional unsets the variable, which is not the same as setting it to "". The
  // runtime-directory test checks both cases, and both must reach the fallback.
  static void set(const std::optional<std::string>& value) {
    if (value) {
      setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  std::optional<std::string> old_;
};

// Every lock of a test in a fresh directory of its own, made with the usual
// umask whatever the one who runs the tests has set.
class BoardLockTest : public ::testing::Test {
 protected:
  // The previous mask is saved in the initializer, so the body already runs under 022. mkdtemp
  // fills in the XXXXXX of pattern in place, which is why pattern.data() is passed.
  BoardLockTest() : oldMask_(umask(022)) {
    std::string pattern = (fs::temp_directory_path() / "tastomat-lock-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    // Points XDG_RUNTIME_DIR at the fresh directory, so every BoardLock made in the test puts its
    // file there, as the path check in FileNameAndMode shows.
    env_.emplace(dir_);
  }
  // Undoes the constructor in reverse order: mask, then environment, then the directory. The
  // error_code keeps remove_all from throwing out of a destructor.
  ~BoardLockTest() override {
    umask(oldMask_);
    env_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& dir() const { return dir_; }

 private:
  mode_t oldMask_;
  std::string dir_;
  // Optional, because the guard can only be made once dir_ is known, in the constructor body.
  std::optional<RuntimeDirEnv> env_;
};

TEST_F(BoardLockTest, OneHolderPerEndpoint) {
  struct Case {
    const char* secondAddress;
    int secondPort;
    BoardLock::Try second;
  };
  // The first case has the same address and port, so the lock is Busy. A different port or a
  // different address is a different endpoint, so its lock can be Held at once.
  const Case cases[] = {
      {"127.0.0.1", 50290, BoardLock::Try::Busy},
      {"127.0.0.1", 50291, BoardLock::Try::Held},
      {"127.0.0.2", 50290, BoardLock::Try::Held},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.secondAddress) + ":" + std::to_string(c.secondPort));
    // Two objects of one process: two open files, which flock keeps apart.
    BoardLock first("127.0.0.1", 50290);
    BoardLock second(c.secondAddress, c.secondPort);
    ASSERT_EQ(first.tryTake(), BoardLock::Try::Held);
    EXPECT_EQ(second.tryTake(), c.second);
    EXPECT_EQ(second.held(), c.second == BoardLock::Try::Held);
    // Busy is an answer, not a problem, so problem() stays empty for both outcomes.
    EXPECT_EQ(second.problem(), "");
  }
}

TEST_F(BoardLockTest, ReleaseAndDestructionHandOver) {
  BoardLock waiting("127.0.0.1", 50290);
  {
    BoardLock holder("127.0.0.1", 50290);
    ASSERT_EQ(holder.tryTake(), BoardLock::Try::Held);
    EXPECT_EQ(holder.tryTake(), BoardLock::Try::Held) << "taking it again keeps it";
    EXPECT_EQ(waiting.tryTake(), BoardLock::Try::Busy);
    holder.release();
    EXPECT_FALSE(holder.held());
    EXPECT_EQ(waiting.tryTake(), BoardLock::Try::Held) << "free after release()";
    // The lock now belongs to waiting, so the holder that let it go gets Busy like anyone else.
    EXPECT_EQ(holder.tryTake(), BoardLock::Try::Busy);
    waiting.release();
    ASSERT_EQ(holder.tryTake(), BoardLock::Try::Held) << "taken again after its own release";
  }
  EXPECT_EQ(waiting.tryTake(), BoardLock::Try::Held) << "free after the holder's destructor";
}

TEST_F(BoardLockTest, AnotherProcessHoldsItUntilItIsKilled) {
  // ready carries one byte from the child, 'y' or 'n', for whether it took the lock. hold keeps
  // the child blocked until its write end closes or the child is killed.
  int ready[2];
  int hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each side closes the pipe ends it does not use. Otherwise the child's read on hold would
    // never see end of file if the parent went away.
    close(ready[0]);
    close(hold[1]);
    BoardLock lock("127.0.0.1", 50290);
    const char taken = lock.tryTake() == BoardLock::Try::Held ? 'y' : 'n';
    (void)!write(ready[1], &taken, 1);
    // Until killed, or until the test goes away and the pipe closes.
    char none = 0;
    (void)!read(hold[0], &none, 1);
    // _exit skips destructors and atexit handlers, so the child never releases the lock itself and
    // never runs the parent's test machinery.
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char taken = 0;
  // The parent waits for the byte, so the lock is surely held before it checks for Busy.
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');

  BoardLock lock("127.0.0.1", 50290);
  EXPECT_EQ(lock.tryTake(), BoardLock::Try::Busy);
  EXPECT_EQ(lock.tryTake(), BoardLock::Try::Busy) << "asking again does not wait";
  // No destructor and no release runs in the child: the system frees the lock.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  // Only after waitpid has reaped the child is the lock checked as free again.
  EXPECT_EQ(lock.tryTake(), BoardLock::Try::Held);
  close(ready[0]);
  close(hold[1]);
}

TEST_F(BoardLockTest, FileNameAndMode) {
  struct Case {
    const char* address;
    const char* fileName;
  };
  // Every character of the address other than letters, digits, '.' and '-' becomes '_'. For
  // example, "../../etc/x" keeps no slash, so the name cannot leave the directory.
  const Case cases[] = {
      {"127.0.0.1", "tastomat-board-127.0.0.1-50290.lock"},
      {"avr-net-io.local", "tastomat-board-avr-net-io.local-50290.lock"},
      {"../../etc/x", "tastomat-board-.._.._etc_x-50290.lock"},
      {"fe80::1%eth0", "tastomat-board-fe80__1_eth0-50290.lock"},
      {"a b\n", "tastomat-board-a_b_-50290.lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    BoardLock lock(c.address, 50290);
    EXPECT_EQ(lock.path(), dir() + "/" + c.fileName);
    ASSERT_EQ(lock.tryTake(), BoardLock::Try::Held) << lock.problem();
    struct stat st {};
    ASSERT_EQ(stat(lock.path().c_str(), &st), 0);
    // The umask is 022 here, yet the mode must be exactly 0600, with no group or other bits.
    EXPECT_EQ(st.st_mode & 07777, 0600U) << "nobody else's to open";
    EXPECT_EQ(st.st_uid, geteuid());
    lock.release();
    EXPECT_NE(stat(lock.path().c_str(), &st), 0) << "removed when let go";
  }
}

// A holder that lets go removes the file; one that waited with the old file
// open takes the lock on the new one, and a third sees it taken.
TEST_F(BoardLockTest, AWaiterTakesTheFileThatIsThereNow) {
  BoardLock holder("127.0.0.1", 50290);
  BoardLock waiter("127.0.0.1", 50290);
  BoardLock third("127.0.0.1", 50290);
  ASSERT_EQ(holder.tryTake(), BoardLock::Try::Held);
  ASSERT_EQ(waiter.tryTake(), BoardLock::Try::Busy);
  holder.release();
  // The waiter opened the file before release removed it. It still ends up holding the lock on the
  // file now at the path, so the third instance sees Busy.
  ASSERT_EQ(waiter.tryTake(), BoardLock::Try::Held);
  EXPECT_EQ(third.tryTake(), BoardLock::Try::Busy) << "two holders at once";
  EXPECT_EQ(holder.tryTake(), BoardLock::Try::Busy);
}

// In a shared directory (/run/lock) anybody can put something where the lock
// belongs. What is not a plain file of this user's is neither followed nor
// used nor waited for: Foreign at once, and nothing is made or changed.
TEST_F(BoardLockTest, WhatIsNotThisUsersOwnFileIsForeign) {
  // Sets all permission bits plus the sticky bit, like the shared /run/lock.
  fs::permissions(dir(), fs::perms::all | fs::perms::sticky_bit);
  // A temporary BoardLock is made only to learn the path. Nothing is taken through it.
  const std::string path = BoardLock("127.0.0.1", 50290).path();
  const std::string target = dir() + "/target";
  struct Case {
    std::string name;
    std::function<bool()> plant;
    std::string problem;
  };
  const Case cases[] = {
      {"a link to nowhere", [&] { return symlink(target.c_str(), path.c_str()) == 0; },
       "a symbolic link"},
      {"a link to a file of ours",
       [&] {
         // The temporary stream creates target and closes it at the end of the full expression.
         std::ofstream(target).put('x');
         return symlink(target.c_str(), path.c_str()) == 0;
       },
       "a symbolic link"},
      {"a FIFO", [&] { return mkfifo(path.c_str(), 0600) == 0; }, "not a regular file"},
      {"a directory", [&] { return mkdir(path.c_str(), 0700) == 0; }, "not a regular file"},
      {"another user's file, readable",
       [&] {
         std::ofstream(path).put('x');
         // The geteuid check comes first, so a non-root run makes no chmod or chown call. The case
         // then returns false and is skipped.
         return geteuid() == 0 && chmod(path.c_str(), 0644) == 0 &&
                chown(path.c_str(), 65534, 65534) == 0;
       },
       "owned by user 65534"},
      {"another user's file of mode 0000",
       [&] {
         std::ofstream(path).put('x');
         return geteuid() == 0 && chmod(path.c_str(), 0) == 0 &&
                chown(path.c_str(), 65534, 65534) == 0;
       },
       "owned by user 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(path, ignored);
    fs::remove(target, ignored);
    if (!c.plant()) {
      continue;  // giving a file away needs root
    }
    // Recorded before the attempt, so the check after it can tell whether anything was made
    // through a link.
    const bool targetWas = fs::exists(target);
    BoardLock lock("127.0.0.1", 50290);
    EXPECT_EQ(lock.tryTake(), BoardLock::Try::Foreign);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.problem(), c.problem);
    EXPECT_EQ(lock.tryTake(), BoardLock::Try::Foreign) << "asked again, the same at once";
    // Releasing a lock that was never held must leave the planted entry in place.
    lock.release();
    EXPECT_EQ(fs::exists(target), targetWas) << "nothing made through a link";
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "what was planted stays";
  }
  fs::remove_all(path);
}

// A lock file that root made in a shared directory, as another user finds
// it: not theirs, so Foreign, not taken and not waited for.
TEST_F(BoardLockTest, AnotherUsersLockFileInASharedDirectoryIsNotTaken) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to be another user in a child";
  }
  fs::permissions(dir(), fs::perms::all | fs::perms::sticky_bit);
  BoardLock creator("127.0.0.1", 50290);
  ASSERT_EQ(creator.tryTake(), BoardLock::Try::Held) << creator.problem();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // setgid comes first, because after setuid to an unprivileged user the process could no longer
    // change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(10);
    }
    BoardLock lock("127.0.0.1", 50290);
    // The exit status carries the Try value as an int, and the parent compares it with Foreign.
    _exit(static_cast<int>(lock.tryTake()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(BoardLock::Try::Foreign));
}

TEST_F(BoardLockTest, ADirectoryWhereNoFileCanBeMadeIsUnavailable) {
  const std::string aFile = dir() + "/plain-file";
  { std::ofstream(aFile).put('x'); }
  const std::string readOnly = dir() + "/read-only";
  fs::create_directory(readOnly);
  // Read and search only, with no write bit, so no file can be made inside the directory.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::string directory;
    int error;
  };
  const Case cases[] = {
      {dir() + "/missing", ENOENT},
      {aFile, ENOTDIR},
      {readOnly, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    // Root bypasses directory permissions, so the EACCES case cannot fail for root.
    if (c.error == EACCES && geteuid() == 0) {
      continue;  // root writes there anyway
    }
    // This guard lasts only for the iteration. Its destructor puts back the fixture's directory.
    const RuntimeDirEnv env(c.directory);
    BoardLock lock("127.0.0.1", 50290);
    EXPECT_EQ(lock.tryTake(), BoardLock::Try::Unavailable);
    EXPECT_FALSE(lock.held());
    // problem() is the strerror text of the errno that kept the file from being made.
    EXPECT_EQ(lock.problem(), std::strerror(c.error));
    EXPECT_EQ(lock.tryTake(), BoardLock::Try::Unavailable) << "tried again, still not there";
  }
}

TEST(RuntimeDirectory, TheSessionsDirectoryElseOursUnderRunUserElseRunLock) {
  // /run/user/<uid> counts as the fallback only when it is a directory owned by this user.
  // Otherwise the expected fallback is /run/lock.
  const std::string perUser = "/run/user/" + std::to_string(getuid());
  struct stat st {};
  const bool ours = stat(perUser.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
  const std::string fallback = ours ? perUser : "/run/lock";
  struct Case {
    std::optional<std::string> xdg;
    std::string expected;
  };
  // A set but empty XDG_RUNTIME_DIR is treated the same as an unset one.
  const Case cases[] = {
      {"/tmp/some-session", "/tmp/some-session"},
      {"", fallback},
      {std::nullopt, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)"));
    const RuntimeDirEnv env(c.xdg);
    EXPECT_EQ(runtimeDirectory(), c.expected);
    // The lock path is always the runtime directory, then "/tastomat-board-", the address, "-",
    // the port and ".lock".
    EXPECT_EQ(BoardLock("127.0.0.1", 1).path(), c.expected + "/tastomat-board-127.0.0.1-1.lock");
  }
}

}  // namespace
}  // namespace tastomat

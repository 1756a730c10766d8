// SPDX-License-Identifier: MIT
// A session bus that takes the connection and never answers: the window is served meanwhile.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTest>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform_qt/bus_fixture.h"
#include "tests/platform_qt/platform_fixture.h"

namespace tastomat {
namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listening socket that nobody serves: a connect to it succeeds, and the
// bus library's hello then waits for an answer that never comes.
class SilentSessionBus : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/tastomat-silent-bus-XXXXXX";
    dir_ = mkdtemp(pattern);
    const std::string path = dir_ + "/bus";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener_, 8), 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  }
  void TearDown() override {
    closeAll();
    std::string socketPath = dir_ + "/bus";
    unlink(socketPath.c_str());
    rmdir(dir_.c_str());
  }
  // Ends every connection made to it, and the listening: the hello fails.
  void closeAll() {
    if (listener_ < 0) {
      return;
    }
    for (int fd = -1; (fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      close(fd);
    }
    close(listener_);
    listener_ = -1;
  }

 private:
  std::string dir_;
  int listener_ = -1;
};

auto* const silentBus =
    static_cast<SilentSessionBus*>(::testing::AddGlobalTestEnvironment(new SilentSessionBus));

class SilentBus : public PlatformTest {};

TEST_F(SilentBus, TheWindowIsServedWhileTheBusDoesNotAnswer) {
  settle();
  const auto start = Clock::now();
  EXPECT_EQ(platform.offerCalls(testOffer()), BusClaim::Asking);
  EXPECT_LT(msSince(start), 1000) << "the offer does not wait for the bus";

  // A timer of the window ticks on while the bus says nothing.
  platform.armTimer(window, 1, 100);
  int ticks = 0;
  const auto ticking = Clock::now();
  while (ticks < 10 && msSince(ticking) < 10'000) {
    ticks += platform.waitEvent(1000).kind == EventKind::TimerTick ? 1 : 0;
  }
  EXPECT_EQ(ticks, 10);
  EXPECT_LT(msSince(ticking), 5000);
  EXPECT_EQ(platform.busClaim(), BusClaim::Asking);

  // The bus goes away: the offer ends with no bus, and the program goes on.
  silentBus->closeAll();
  EXPECT_TRUE(QTest::qWaitFor([this] { return platform.busClaim() != BusClaim::Asking; }, 20'000));
  EXPECT_EQ(platform.busClaim(), BusClaim::NoBus);
  platform.removeTimer(window, 1);
  platform.shutdown();
}

}  // namespace
}  // namespace tastomat

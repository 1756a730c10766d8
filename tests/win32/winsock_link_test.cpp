// SPDX-License-Identifier: MIT
// The board link over Winsock: boardsim on loopback, refused connects, Winsock's errors as causes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "board/board_link.h"
#include "board/commands.h"
#include "board/input_query.h"
#include "board/link_loop.h"
#include "board/sleep_ms.h"
#include "winsock_errors.h"

namespace tastomat {
namespace {

std::uint16_t boardsimPort() {
  const char* port = std::getenv("TASTOMAT_BOARDSIM_PORT");
  return port == nullptr ? 0 : static_cast<std::uint16_t>(std::atoi(port));
}

// Keeps what the link reports of its connects.
struct ConnectRecorder : LinkObserver {
  void connected(LinkCause cause, int error) override {
    causes.push_back(cause);
    systemError = error;
  }
  std::vector<LinkCause> causes;
  int systemError = 0;
};

// A loopback port nobody listens on: one that was just bound and let go.
std::uint16_t closedPort() {
  systemSocketOps();  // Winsock is started with the first SocketOps
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (probe == INVALID_SOCKET ||
      ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  closesocket(probe);
  return ntohs(address.sin_port);
}

TEST(WinsockLink, ExchangesWithBoardsimOverLoopback) {
  ASSERT_NE(boardsimPort(), 0) << "run through with_boardsim";
  BoardLink link(LinkSettings{"127.0.0.1", boardsimPort()});
  ConnectRecorder recorder;
  link.setObserver(&recorder);

  const ActionOutcome& pressed =
      runLinkAction(link, {LinkStep::send(setportCommand(6, 1)), LinkStep::pause(20),
                           LinkStep::send(setportCommand(6, 0))});
  EXPECT_TRUE(pressed.done);
  EXPECT_EQ(pressed.replies,
            (std::vector<std::optional<std::string>>{"ACK\r\n", std::nullopt, "ACK\r\n"}));
  EXPECT_EQ(recorder.causes, std::vector<LinkCause>{LinkCause::None});

  // The same connection stays open for the next action (no keep-alive, no renewal).
  const InputReadings readings = readingsOf(runLinkAction(link, queryAction(0)));
  EXPECT_TRUE(readings.reached);
  EXPECT_EQ(readings.analog[0], "512\r\n");
  EXPECT_EQ(readings.digital[1], "0\r\n");
  EXPECT_EQ(recorder.causes.size(), 1U);
  link.close();
}

// Under Wine a refused loopback connect shows only POLLERR, on Windows also
// POLLHUP: either way the link reads the outcome and says refused, long before
// its connect time-out.
TEST(WinsockLink, RefusedConnectIsRefusedWithWindowsText) {
  const std::uint16_t port = closedPort();
  ASSERT_NE(port, 0);
  BoardLink link(LinkSettings{"127.0.0.1", port, 60'000, 3000});
  ConnectRecorder recorder;
  link.setObserver(&recorder);
  const ActionOutcome& outcome = runLinkAction(link, {LinkStep::send(std::string(getAdc1Command))});
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.cause, LinkCause::Refused);
  EXPECT_EQ(recorder.systemError, ECONNREFUSED);
  const std::string text = causeText(LinkCause::Refused, recorder.systemError);
  EXPECT_EQ(text.rfind("connection refused (", 0), 0U) << text;
  EXPECT_EQ(text.find("Windows error"), std::string::npos) << text;
  EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
}

// Winsock's numbers reach the one classifier under errno's names.
TEST(WinsockErrors, ClassifiedAsTheLinkCauses) {
  struct Case {
    int winsock;
    LinkCause connect;
    LinkCause receive;
  };
  const Case cases[] = {
      {WSAECONNREFUSED, LinkCause::Refused, LinkCause::ReceiveFailed},
      {WSAETIMEDOUT, LinkCause::TimedOut, LinkCause::StoppedAnswering},
      {WSAECONNRESET, LinkCause::ConnectFailed, LinkCause::Reset},
      {WSAESHUTDOWN, LinkCause::ConnectFailed, LinkCause::Reset},
      {WSAEHOSTUNREACH, LinkCause::Unreachable, LinkCause::Unreachable},
      {WSAENETUNREACH, LinkCause::Unreachable, LinkCause::Unreachable},
      {WSAEHOSTDOWN, LinkCause::Unreachable, LinkCause::Unreachable},
      {WSAENETDOWN, LinkCause::Unreachable, LinkCause::Unreachable},
      {WSAECONNABORTED, LinkCause::ConnectFailed, LinkCause::ReceiveFailed},
  };
  for (const Case& c : cases) {
    const int error = errnoFromWinsock(c.winsock);
    EXPECT_EQ(connectCause(error), c.connect) << c.winsock;
    EXPECT_EQ(receiveCause(error), c.receive) << c.winsock;
    // Windows has a text for each; Wine 8 for some ("Windows error N" for the rest).
    EXPECT_FALSE(systemErrorText(error).empty()) << c.winsock;
  }
  EXPECT_EQ(errnoFromWinsock(WSAEWOULDBLOCK), EWOULDBLOCK);
  EXPECT_EQ(errnoFromWinsock(WSAEINTR), EINTR);
}

TEST(WindowsPauses, NeverEndBeforeTheirDeadline) {
  for (const int ms : {0, 1, 3, 20}) {
    const Nanoseconds deadline = monotonicNowNs() + Nanoseconds{ms} * nsPerMs;
    sleepUntil(deadline);
    EXPECT_GE(monotonicNowNs(), deadline) << ms;
    const Nanoseconds start = monotonicNowNs();
    sleepMs(ms);
    EXPECT_GE(monotonicNowNs() - start, Nanoseconds{ms} * nsPerMs) << ms;
  }
}

}  // namespace
}  // namespace tastomat

// SPDX-License-Identifier: MIT
// BoardLink against a scripted loopback server: one reply per command, lost links, reconnects,
// pauses.
#include "board/board_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board/commands.h"
#include "board/sleep_ms.h"
#include "board/wait_hook.h"
#include "loopback_board.h"
#include "wait_spy.h"

namespace tastomat {
namespace {

using test::Clock;
using test::FaultySocketOps;
using test::LoopbackPeer;
using test::LoopbackServer;
using test::msSince;
using test::Received;

// Counts wait-hook calls and records, for the thread that waits, how much
// waiting it asked of the kernel between two of them (test::askedWaits).
struct HookProbe final : WaitHook {
  int calls = 0;
  int extraWorkMs = 0;

  explicit HookProbe(int workMs = 0) : extraWorkMs(workMs) { test::resetAskedWaits(); }

  void duringWait() override {
    ++calls;
    if (extraWorkMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(extraWorkMs));
    }
    test::markPumped();
  }
};

// A socket bound to a loopback port that never listens: connects to it are refused.
struct RefusingPort {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  RefusingPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(socket, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(socket); }
};

// Commands 1..n as the server script names them: queries, so that no key
// output is touched (a lost link after a setport to 1 would release it first).
std::string command(int n) {
  return "GETPORT " + std::to_string(n) + std::string(CommandTerminator);
}

TEST(Exchange, EachReplyIsItsOwnCommands) {
  std::vector<Received> log;
  LoopbackServer server([&log](LoopbackPeer& peer) {
    const auto take = [&] { log.push_back({peer.readCommand(), Clock::now()}); };
    take();
    peer.send(std::string(40, '#') + "\r\n");
    take();
    peer.send("abc\r\n");  // shorter than the reply before it
    take();
    peer.send(std::string(100, 'x') + std::string(50, 'y'));  // over 100 bytes
    take();
    peer.send("own4\r\n");
    take();
    peer.send("51");  // one reply in two pieces
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    peer.send("2\r\n");
    take();
    peer.send("7");  // a piece, and its line end long after
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    peer.send("89\r\n");
    take();
    peer.send("own7\r\n");
    peer.awaitClientClose();
  });
  BoardLink link = test::linkTo(server);

  EXPECT_EQ(link.exchange(command(1)), std::string(40, '#') + "\r\n");
  EXPECT_EQ(link.exchange(command(2)), "abc\r\n");
  // At most 100 bytes are the reply; the rest of it is a left-over,
  // discarded before the next command goes out.
  EXPECT_EQ(link.exchange(command(3)), std::string(100, 'x'));
  EXPECT_EQ(link.exchange(command(4)), "own4\r\n");
  // A reply runs to its line end, however its pieces are spaced within the
  // reply time-out.
  EXPECT_EQ(link.exchange(command(5)), "512\r\n");
  EXPECT_EQ(link.exchange(command(6)), "789\r\n");
  EXPECT_EQ(link.exchange(command(7)), "own7\r\n");
  EXPECT_TRUE(link.isConnected());

  link.close();
  server.join();
  EXPECT_EQ(test::commandsOf(log),
            (std::vector<std::string>{command(1), command(2), command(3), command(4), command(5),
                                      command(6), command(7)}));
}

TEST(Exchange, KeepsNulAndHighBytes) {
  const std::string junk("\0\xff\r\n\x80z", 6);
  LoopbackServer server([&](LoopbackPeer& peer) {
    peer.readCommand();
    peer.send(junk);
    peer.awaitClientClose();
  });
  BoardLink link = test::linkTo(server);
  EXPECT_EQ(link.exchange(getAdc1Command), junk);
}

// How the board ends or fails an exchange, and what the link then does.
TEST(Exchange, LostLinkIsClosedAndSendsNothingMore) {
  enum class Board { closes, resets, answersThenCloses, halfThenCloses, silent, answersLate };
  struct Case {
    Board board;
    const char* name;
    int replyTimeoutMs;
    int answered;  // exchanges answered before the link is lost
    bool waitsTheTimeOut;
  };
  const Case cases[] = {
      {Board::closes, "closes", 10'000, 0, false},
      {Board::resets, "resets", 10'000, 0, false},
      // The end of stream is met while looking for left-overs: the next
      // command is never sent.
      {Board::answersThenCloses, "answers, then closes", 10'000, 1, false},
      // Half a reply is no reading: "15" of "150" is never shown as 0,07.
      {Board::halfThenCloses, "half a reply, then closes", 10'000, 0, false},
      {Board::silent, "silent", 200, 0, true},
      {Board::answersLate, "answers after the time-out", 200, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&c](LoopbackPeer& peer) {
      peer.readCommand();
      switch (c.board) {
        case Board::closes:
          peer.close();
          break;
        case Board::resets:
          peer.reset();
          break;
        case Board::answersThenCloses:
        case Board::halfThenCloses:
          peer.send(c.board == Board::halfThenCloses ? "15" : "1\r\n");
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          peer.close();
          break;
        case Board::silent:
          peer.awaitClientClose();
          break;
        case Board::answersLate:
          std::this_thread::sleep_for(std::chrono::milliseconds(400));
          peer.send("1\r\n");
          peer.awaitClientClose();
          break;
      }
    });
    FaultySocketOps ops;
    BoardLink link = test::linkTo(server, c.replyTimeoutMs, ops);
    if (c.answered > 0) {
      EXPECT_EQ(link.exchange(getPort1Command), "1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    HookProbe probe;
    link.setWaitHook(&probe);
    const auto start = Clock::now();
    EXPECT_FALSE(link.exchange(getAdc1Command).has_value());
    const double elapsed = msSince(start);
    EXPECT_FALSE(link.isConnected());
    if (c.waitsTheTimeOut) {
      EXPECT_GE(elapsed, c.replyTimeoutMs - 1);
      EXPECT_LT(elapsed, c.replyTimeoutMs + 1500);
      // The window is pumped throughout the wait: no poll asks for more than
      // one slice without a run of the hook in between.
      EXPECT_GE(probe.calls, 1);
      EXPECT_LE(test::askedWaits().longestUnpumpedMs, waitHookSliceMs);
    } else {
      EXPECT_LT(elapsed, 2000);  // far below the 10 s reply time-out
    }
    EXPECT_EQ(ops.sends, 1);  // one command went out; after an end of stream none does
    // SIGPIPE keeps its default action here: a send on the dead socket would
    // end the test executable. Nothing is sent on a lost link at all.
    const int sendsBefore = ops.sends;
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(link.exchange(setportCommand(7, 1)).has_value());
    }
    EXPECT_EQ(ops.sends, sendsBefore);
    server.join();
  }
}

TEST(Exchange, NoConnectionSendsNothing) {
  FaultySocketOps ops;
  BoardLink link(LinkSettings{"127.0.0.1", 1, 1000, 1000}, ops);  // never connected
  const auto start = Clock::now();
  EXPECT_FALSE(link.exchange(getAdc1Command).has_value());
  EXPECT_LT(msSince(start), 1000);
  EXPECT_EQ(ops.sends, 0);
  link.close();
  link.close();  // twice is harmless
  EXPECT_FALSE(link.isConnected());
}

// A command goes out whole, whatever the socket takes per call, or the link is lost.
TEST(Exchange, CommandGoesOutWholeOrTheLinkIsLost) {
  struct Case {
    const char* name;
    int maxSendBytes;
    bool fullEveryOther;
    bool alwaysFull;
    int failSendErrno;
    bool delivered;
  };
  const Case cases[] = {
      {"room for all", 0, false, false, 0, true},
      {"three bytes per send", 3, false, false, 0, true},
      {"a full buffer every other send", 0, true, false, 0, true},
      {"both", 1, true, false, 0, true},
      {"a buffer that never empties", 0, false, true, 0, false},
      {"a failing send", 0, false, false, EPIPE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string received;
    LoopbackServer recorder([&](LoopbackPeer& peer) {
      for (std::string piece = peer.readSome(2000); !piece.empty(); piece = peer.readSome(2000)) {
        received += piece;
        if (received.ends_with(CommandTerminator)) {
          peer.send("OK\r\n");
        }
      }
    });
    FaultySocketOps ops;
    BoardLink link = test::linkTo(recorder, 300, ops);
    ops.maxSendBytes = c.maxSendBytes;
    ops.fullEveryOther = c.fullEveryOther;
    ops.alwaysFull = c.alwaysFull;
    ops.failSendErrno = c.failSendErrno;
    HookProbe probe;
    link.setWaitHook(&probe);
    const auto start = Clock::now();
    const auto reply = link.exchange(getPort2Command);
    EXPECT_EQ(reply.has_value(), c.delivered);
    EXPECT_EQ(link.isConnected(), c.delivered);
    if (c.alwaysFull) {
      EXPECT_GE(msSince(start), 299);  // it waited for room up to the reply time-out
      EXPECT_GE(probe.calls, 1);
      EXPECT_LE(test::askedWaits().longestUnpumpedMs, waitHookSliceMs);
    }
    link.close();
    recorder.join();
    if (c.delivered) {
      EXPECT_EQ(reply, "OK\r\n");
      EXPECT_EQ(received, getPort2Command);
      const int parts = c.maxSendBytes > 0 ? (14 + c.maxSendBytes - 1) / c.maxSendBytes : 1;
      EXPECT_EQ(ops.sends, c.fullEveryOther ? 2 * parts : parts);
    } else {
      EXPECT_EQ(received, "");  // nothing, and surely not half a command
    }
  }
}

TEST(Connect, DottedAddressIsNeverLookedUpAndNamesAre) {
  LoopbackServer first([](LoopbackPeer& peer) { peer.awaitClientClose(); });
  FaultySocketOps ops;
  BoardLink byAddress(LinkSettings{"127.0.0.1", first.port(), 2000, 3000}, ops);
  ASSERT_TRUE(byAddress.connect());
  EXPECT_EQ(ops.lookups, 0);
  EXPECT_EQ(byAddress.settings().replyTimeoutMs, 3000);
  byAddress.close();

  LoopbackServer second([](LoopbackPeer& peer) { peer.awaitClientClose(); });
  BoardLink byName(LinkSettings{"localhost", second.port(), 2000, 3000}, ops);
  ASSERT_TRUE(byName.connect());
  EXPECT_EQ(ops.lookups, 1);
}

TEST(Connect, SocketIsBlockingWithoutNagleAndWithKeepAlive) {
  // The link's own socket, seen through the calls it makes.
  struct Watching : SocketOps {
    int fd = -1;
    int connect(int socket, const sockaddr* address, socklen_t length) override {
      fd = socket;
      return SocketOps::connect(socket, address, length);
    }
  } ops;
  LoopbackServer server([](LoopbackPeer& peer) { peer.awaitClientClose(); });
  BoardLink link = test::linkTo(server, 3000, ops);
  ASSERT_TRUE(link.isConnected());
  const auto option = [&](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(getsockopt(ops.fd, level, name, &value, &size), 0);
    return value;
  };
  // Commands go out at once (no Nagle delay).
  EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
  // A board that vanishes while the panel is idle is noticed within seconds.
  EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), keepAliveIdleS);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), keepAliveIntervalS);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), keepAliveCount);
  EXPECT_LE(keepAliveIdleS + keepAliveIntervalS * keepAliveCount, 10);
  EXPECT_EQ(fcntl(ops.fd, F_GETFL) & O_NONBLOCK, 0);
}

TEST(Connect, RefusedPortGivesNoConnectionQuickly) {
  RefusingPort refusing;
  BoardLink link(LinkSettings{"127.0.0.1", refusing.port, 5000, 3000});
  const auto start = Clock::now();
  EXPECT_FALSE(link.connect());
  EXPECT_FALSE(link.isConnected());
  EXPECT_LT(msSince(start), 2000);
  EXPECT_EQ(link.lastCause(), LinkCause::Refused);
}

TEST(Connect, UnresolvableNameGivesNoConnection) {
  // A label over 63 characters fails inside the resolver: no query leaves the machine.
  BoardLink longName(LinkSettings{std::string(64, 'a') + ".invalid", 1, 1000, 1000});
  EXPECT_FALSE(longName.connect());
  EXPECT_EQ(longName.lastCause(), LinkCause::NotResolved);
  BoardLink withNul(LinkSettings{std::string("127.0.0.1\0junk", 14), 1, 1000, 1000});
  EXPECT_FALSE(withNul.connect());
  EXPECT_EQ(withNul.lastCause(), LinkCause::NotResolved);
  BoardLink empty(LinkSettings{"", 1, 1000, 1000});
  EXPECT_FALSE(empty.connect());
  EXPECT_EQ(empty.lastCause(), LinkCause::NotResolved);
  // A lookup that fails, as without a name server: no connection, nothing left open.
  LoopbackServer server([](LoopbackPeer& peer) { peer.awaitClientClose(); });
  FaultySocketOps ops;
  ops.lookUpFails = true;
  BoardLink failing(LinkSettings{"localhost", server.port(), 1000, 1000}, ops);
  EXPECT_FALSE(failing.connect());
  EXPECT_EQ(failing.lastCause(), LinkCause::NotResolved);
  EXPECT_EQ(ops.lookups, 1);
  EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "socket"),
            std::count(ops.calls.begin(), ops.calls.end(), "close"));
  BoardLink wake = test::linkTo(server);  // lets the server's accept end
}

TEST(Connect, GivesUpAfterItsTimeOutPumpingTheHook) {
  // A listener that never accepts, with its backlog filled: further handshakes
  // get no answer, as from a board that is switched off.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);
  std::vector<BoardLink> fillers;
  for (int i = 0; i < 8; ++i) {
    BoardLink filler(LinkSettings{"127.0.0.1", port, 100, 100});
    if (!filler.connect()) {
      break;
    }
    fillers.push_back(std::move(filler));
  }
  ASSERT_LT(fillers.size(), 8u) << "the backlog never filled";

  HookProbe probe;
  BoardLink link(LinkSettings{"127.0.0.1", port, 300, 3000});
  link.setWaitHook(&probe);
  const auto start = Clock::now();
  EXPECT_FALSE(link.connect());
  const double elapsed = msSince(start);
  EXPECT_GE(elapsed, 299);
  EXPECT_LT(elapsed, 2000);
  EXPECT_EQ(link.lastCause(), LinkCause::TimedOut);
  EXPECT_GE(probe.calls, 1);
  EXPECT_GE(test::askedWaits().waits, 1);
  EXPECT_LE(test::askedWaits().longestUnpumpedMs, waitHookSliceMs);
  fillers.clear();
  close(listener);
}

// Two commands per attempt; the board of each connection as the case says.
TEST(Perform, ReconnectsOnceAndRedoesTheActionFromItsStart) {
  enum class Board { answers, resetsAtFirst, resetsAtSecond };
  struct Case {
    const char* name;
    std::vector<Board> connections;  // the boards met, one per connection
    bool connectedBefore;            // false: the link was lost while idle
    bool reached;
    int attempts;
  };
  const Case cases[] = {
      {"a good board", {Board::answers}, true, true, 1},
      {"restart in the middle", {Board::resetsAtSecond, Board::answers}, true, true, 2},
      {"restart at the first", {Board::resetsAtFirst, Board::answers}, true, true, 2},
      {"lost while idle", {Board::answers}, false, true, 1},
      {"gone again after the reconnect",
       {Board::resetsAtSecond, Board::resetsAtFirst},
       true,
       false,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> received(c.connections.size());
    std::vector<LoopbackServer::Script> scripts;
    for (std::size_t i = 0; i < c.connections.size(); ++i) {
      scripts.emplace_back([board = c.connections[i], &log = received[i]](LoopbackPeer& peer) {
        for (std::string command = peer.readCommand(); !command.empty();
             command = peer.readCommand()) {
          log.push_back(command);
          if ((board == Board::resetsAtFirst && log.size() == 1) ||
              (board == Board::resetsAtSecond && log.size() == 2)) {
            peer.reset();
            return;
          }
          peer.send("OK\r\n");
        }
      });
    }
    LoopbackServer server(std::move(scripts));
    FaultySocketOps ops;
    BoardLink link(LinkSettings{"127.0.0.1", server.port(), 2000, 3000}, ops);
    if (c.connectedBefore) {
      ASSERT_TRUE(link.connect());
    }
    ops.calls.clear();
    int attempts = 0;
    const bool reached = link.perform([&] {
      ++attempts;
      return link.exchange(command(1)) && link.exchange(command(2));
    });
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(link.isConnected(), c.reached);
    // At most one new connection, and the old socket is closed before it is made.
    const auto sockets = std::count(ops.calls.begin(), ops.calls.end(), "socket");
    EXPECT_EQ(sockets, c.connectedBefore ? c.attempts - 1 : 1);
    if (c.attempts == 2) {
      EXPECT_EQ(ops.calls.front(), "close");
    }
    link.close();
    server.join();
    // The action that reached the board arrived whole, in order, on the last connection.
    if (c.reached) {
      EXPECT_EQ(received.back(), (std::vector<std::string>{command(1), command(2)}));
    }
  }
}

TEST(Perform, BoardThatNeverAnswersEndsWithinTwoTimeOuts) {
  LoopbackServer server(
      std::vector<LoopbackServer::Script>(2, [](LoopbackPeer& peer) { peer.awaitClientClose(); }));
  BoardLink link = test::linkTo(server, 200);
  int attempts = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(link.perform([&] {
    ++attempts;
    for (int i = 1; i <= 8; ++i) {
      if (!link.exchange(command(i))) {
        return false;
      }
    }
    return true;
  }));
  const double elapsed = msSince(start);
  EXPECT_EQ(attempts, 2);
  EXPECT_GE(elapsed, 2 * 200 - 1);
  EXPECT_LT(elapsed, 2 * 200 + 2000);  // not one time-out per command
}

TEST(SleepMs, NeverEndsEarlyAndPumpsTheHook) {
  struct Case {
    int ms;
    int hookWorkMs;  // a repaint that takes a while
  };
  // Between two runs of the hook a pause asks for at most a slice, and once,
  // before its deadline, a slice plus its allowance for a slow hook (at most
  // four slices) so that the hook's last run cannot make it late. How close to
  // the millisecond a pause ends is a figure of scripts/bench, not a test.
  constexpr double unpumpedLimitMs = 5 * waitHookSliceMs;
  for (const Case c : {Case{1, 0}, Case{25, 0}, Case{200, 0}, Case{200, 4}}) {
    HookProbe probe(c.hookWorkMs);
    const auto start = Clock::now();
    sleepMs(c.ms, &probe);
    const double elapsed = msSince(start);
    const test::AskedWaits asked = test::askedWaits();
    EXPECT_GE(elapsed, c.ms) << c.ms << " ms, hook " << c.hookWorkMs;
    EXPECT_LT(elapsed, c.ms + 2000) << c.ms << " ms, hook " << c.hookWorkMs;
    // The thread sleeps, not spins, and never asks for more than the pause.
    EXPECT_GE(asked.waits, 1) << c.ms << " ms, hook " << c.hookWorkMs;
    EXPECT_LE(asked.sleptMs, c.ms + 0.01) << c.ms << " ms, hook " << c.hookWorkMs;
    if (c.ms >= 200) {
      EXPECT_GE(probe.calls, 1) << "hook " << c.hookWorkMs;
      EXPECT_LE(asked.longestUnpumpedMs, unpumpedLimitMs) << "hook " << c.hookWorkMs;
    }
  }
}

TEST(SleepMs, ZeroAndNegativeOnlyYield) {
  HookProbe probe;
  sleepMs(0, &probe);
  sleepMs(-5, &probe);
  // Not a wait of any length asked of the kernel, and no window pumped.
  EXPECT_EQ(test::askedWaits().waits, 0);
  EXPECT_EQ(probe.calls, 0);
}

}  // namespace
}  // namespace tastomat

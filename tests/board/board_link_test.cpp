// SPDX-License-Identifier: MIT
// BoardLink against a scripted loopback server: one reply per command, lost links, reconnects,
// pauses.
#include "board/board_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "board/commands.h"
#include "board/link_loop.h"
#include "board/sleep_ms.h"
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

LinkAction commands(std::initializer_list<int> numbers) {
  LinkAction action;
  for (const int n : numbers) {
    action.push_back(LinkStep::send(command(n)));
  }
  return action;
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
    peer.send(std::string(100, 'x') + std::string(50, 'y') + "\r\n");  // over 100 bytes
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

  const ActionOutcome& outcome = runLinkAction(link, commands({1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(outcome.done);
  EXPECT_FALSE(outcome.redone);
  const std::vector<std::optional<std::string>> expected = {
      std::string(40, '#') + "\r\n",
      "abc\r\n",
      // At most 100 bytes are the reply; the rest of it, up to its line end,
      // is read and thrown away.
      std::string(100, 'x'),
      "own4\r\n",
      // A reply runs to its line end, however its pieces are spaced within
      // the reply time-out.
      "512\r\n",
      "789\r\n",
      "own7\r\n",
  };
  EXPECT_EQ(outcome.replies, expected);
  EXPECT_TRUE(link.isConnected());

  link.close();
  server.join();
  EXPECT_EQ(test::commandsOf(log),
            (std::vector<std::string>{command(1), command(2), command(3), command(4), command(5),
                                      command(6), command(7)}));
}

TEST(Exchange, KeepsNulAndHighBytes) {
  const std::string junk("\0\xff\x80z\r\n", 6);
  LoopbackServer server([&](LoopbackPeer& peer) {
    peer.readCommand();
    peer.send(junk);
    peer.awaitClientClose();
  });
  BoardLink link = test::linkTo(server);
  EXPECT_EQ(test::exchange(link, getAdc1Command), junk);
}

// A reply that stops short of its line end is used, but its rest may still
// come: the next command goes out on a new connection, so that rest can never
// be read as its reply.
TEST(Exchange, ReplyWithoutLineEndRenewsTheConnection) {
  std::vector<Received> first;
  std::vector<Received> second;
  std::promise<void> timedOut;
  std::promise<void> lateSent;
  LoopbackServer server(std::vector<LoopbackServer::Script>{
      [&](LoopbackPeer& peer) {
        first.push_back({peer.readCommand(), Clock::now()});
        peer.send("12");
        timedOut.get_future().wait();
        peer.send("3\r\n");  // its rest, after the reply time-out
        lateSent.set_value();
        peer.awaitClientClose();
      },
      test::answering(second, [](const std::string&) { return "own\r\n"; }),
  });
  FaultySocketOps ops;
  BoardLink link = test::linkTo(server, 100, ops);
  EXPECT_EQ(test::exchange(link, command(1)), "12");
  EXPECT_TRUE(link.isConnected());  // renewed only when there is something to send
  timedOut.set_value();
  lateSent.get_future().wait();
  ops.calls.clear();
  EXPECT_EQ(test::exchange(link, command(2)), "own\r\n");
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"close", "socket", "connect"}));
  link.close();
  server.join();
  EXPECT_EQ(test::commandsOf(first), std::vector<std::string>{command(1)});
  EXPECT_EQ(test::commandsOf(second), std::vector<std::string>{command(2)});
}

// How the board ends or fails an exchange, and what the link then does.
TEST(Exchange, LostLinkIsClosedAtOnce) {
  enum class Board { closes, resets, answersThenCloses, halfThenCloses, silent, answersLate };
  struct Case {
    Board board;
    const char* name;
    int replyTimeoutMs;
    int answered;  // exchanges answered before the link is lost
    LinkCause cause;
    bool waitsTheTimeOut;
  };
  const Case cases[] = {
      {Board::closes, "closes", 10'000, 0, LinkCause::Ended, false},
      {Board::resets, "resets", 10'000, 0, LinkCause::Reset, false},
      // The end of stream is met while looking for left-overs: the next
      // command is never sent.
      {Board::answersThenCloses, "answers, then closes", 10'000, 1, LinkCause::Ended, false},
      // Half a reply is no reading: "15" of "150" is never shown as 0,07.
      {Board::halfThenCloses, "half a reply, then closes", 10'000, 0, LinkCause::Ended, false},
      {Board::silent, "silent", 200, 0, LinkCause::NoReply, true},
      {Board::answersLate, "answers after the time-out", 200, 0, LinkCause::NoReply, true},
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
          // The link gave the connection up with a reset: the late reply
          // finds it gone, and nothing of it lingers.
          EXPECT_NE(peer.trySend("1\r\n"), 0);
          break;
      }
    });
    FaultySocketOps ops;
    BoardLink link = test::linkTo(server, c.replyTimeoutMs, ops);
    link.setMayRetry([] { return false; });  // the exchange alone, no redo
    if (c.answered > 0) {
      EXPECT_EQ(test::exchange(link, getPort1Command), "1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const auto start = Clock::now();
    const ActionOutcome& outcome =
        runLinkAction(link, {LinkStep::send(std::string(getAdc1Command))});
    const double elapsed = msSince(start);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.cause, c.cause);
    EXPECT_EQ(outcome.replies, std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_FALSE(link.isConnected());
    if (c.waitsTheTimeOut) {
      EXPECT_GE(elapsed, c.replyTimeoutMs - 1);
      EXPECT_LT(elapsed, c.replyTimeoutMs + 1500);
    } else {
      EXPECT_LT(elapsed, 2000);  // far below the 10 s reply time-out
    }
    // One command went out; after an end of stream none does, and the lost
    // socket is closed at once (no send can meet it again).
    EXPECT_EQ(ops.sends, 1);
    EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "socket"), 1);
    EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "close"), 1);
    server.join();
  }
}

TEST(Exchange, NoBoardSendsNothing) {
  RefusingPort refusing;
  FaultySocketOps ops;
  BoardLink link(LinkSettings{"127.0.0.1", refusing.port, 1000, 1000}, ops);
  const auto start = Clock::now();
  const ActionOutcome& outcome = runLinkAction(link, {LinkStep::send(std::string(getAdc1Command))});
  EXPECT_LT(msSince(start), 2000);
  EXPECT_FALSE(outcome.done);
  EXPECT_FALSE(outcome.accepted);
  EXPECT_EQ(outcome.cause, LinkCause::Refused);
  EXPECT_EQ(outcome.wentOut, std::vector<bool>{false});
  EXPECT_EQ(ops.sends, 0);
  link.close();
  link.close();  // twice is harmless
  EXPECT_FALSE(link.isConnected());
}

// A command goes out whole, in one send (the board parses each segment on its
// own), or the link is lost: a full send buffer is waited for, but a send that
// takes only part of the command is never followed by the rest.
TEST(Exchange, CommandGoesOutWholeOrTheLinkIsLost) {
  struct Case {
    const char* name;
    int maxSendBytes;
    bool fullEveryOther;
    bool alwaysFull;
    int failSendErrno;
    LinkCause cause;  // None: delivered
  };
  const Case cases[] = {
      {"room for all", 0, false, false, 0, LinkCause::None},
      {"three bytes per send", 3, false, false, 0, LinkCause::SendFailed},
      {"a full buffer every other send", 0, true, false, 0, LinkCause::None},
      {"both", 1, true, false, 0, LinkCause::SendFailed},
      {"a buffer that never empties", 0, false, true, 0, LinkCause::SendFailed},
      {"a failing send", 0, false, false, EPIPE, LinkCause::Reset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool delivered = c.cause == LinkCause::None;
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
    link.setMayRetry([] { return false; });
    ops.maxSendBytes = c.maxSendBytes;
    ops.fullEveryOther = c.fullEveryOther;
    ops.alwaysFull = c.alwaysFull;
    ops.failSendErrno = c.failSendErrno;
    const auto start = Clock::now();
    const ActionOutcome& outcome =
        runLinkAction(link, {LinkStep::send(std::string(getPort2Command))});
    EXPECT_EQ(outcome.done, delivered);
    EXPECT_EQ(outcome.cause, c.cause);
    EXPECT_EQ(outcome.wentOut, std::vector<bool>{delivered});
    EXPECT_EQ(link.isConnected(), delivered);
    if (c.alwaysFull) {
      EXPECT_GE(msSince(start), 299);  // it waited for room up to the reply time-out
    }
    link.close();
    recorder.join();
    if (delivered) {
      EXPECT_EQ(outcome.replies.front(), "OK\r\n");
      EXPECT_EQ(received, getPort2Command);
      EXPECT_EQ(ops.sends, c.fullEveryOther ? 2 : 1);
    } else {
      // At most the piece that one short send took, never the rest after it.
      EXPECT_EQ(received, getPort2Command.substr(0, static_cast<std::size_t>(c.maxSendBytes)));
    }
  }
}

TEST(Connect, DottedAddressIsNeverLookedUpAndNamesAre) {
  LoopbackServer first([](LoopbackPeer& peer) { peer.awaitClientClose(); });
  FaultySocketOps ops;
  BoardLink byAddress(LinkSettings{"127.0.0.1", first.port(), 2000, 3000}, ops);
  ASSERT_TRUE(runLinkAction(byAddress, {}).done);
  EXPECT_TRUE(byAddress.outcome().accepted);
  EXPECT_EQ(ops.lookups, 0);
  byAddress.close();

  LoopbackServer second([](LoopbackPeer& peer) { peer.awaitClientClose(); });
  BoardLink byName(LinkSettings{"localhost", second.port(), 2000, 3000}, ops);
  ASSERT_TRUE(runLinkAction(byName, {}).done);
  EXPECT_EQ(ops.lookups, 1);
}

TEST(Connect, SocketIsNonBlockingWithoutNagleOrKeepAlive) {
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
  // The board's stack never answers a keep-alive probe: one would end every
  // idle link.
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 0);
  // Every wait is the driver's: no call on the socket may block.
  EXPECT_NE(fcntl(ops.fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(ops.fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(Connect, RefusedPortGivesNoConnectionQuickly) {
  RefusingPort refusing;
  BoardLink link(LinkSettings{"127.0.0.1", refusing.port, 5000, 3000});
  const auto start = Clock::now();
  EXPECT_FALSE(runLinkAction(link, {}).done);
  EXPECT_FALSE(link.isConnected());
  EXPECT_LT(msSince(start), 2000);
  EXPECT_EQ(link.outcome().cause, LinkCause::Refused);
}

TEST(Connect, UnresolvableNameGivesNoConnection) {
  // A label over 63 characters fails inside the resolver: no query leaves the machine.
  for (const std::string& address :
       {std::string(64, 'a') + ".invalid", std::string("127.0.0.1\0junk", 14), std::string()}) {
    SCOPED_TRACE(address);
    BoardLink link(LinkSettings{address, 1, 1000, 1000});
    EXPECT_FALSE(runLinkAction(link, {}).done);
    EXPECT_EQ(link.outcome().cause, LinkCause::NotResolved);
  }
  // A lookup that fails, as without a name server: no connection, nothing left open.
  LoopbackServer server([](LoopbackPeer& peer) { peer.awaitClientClose(); });
  FaultySocketOps ops;
  ops.lookUpFails = true;
  BoardLink failing(LinkSettings{"localhost", server.port(), 1000, 1000}, ops);
  EXPECT_FALSE(runLinkAction(failing, {}).done);
  EXPECT_EQ(failing.outcome().cause, LinkCause::NotResolved);
  EXPECT_EQ(ops.lookups, 1);
  EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "socket"),
            std::count(ops.calls.begin(), ops.calls.end(), "close"));
  BoardLink wake = test::linkTo(server);  // lets the server's accept end
}

TEST(Connect, GivesUpAfterItsTimeOut) {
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
    if (!runLinkAction(filler, {}).done) {
      break;
    }
    fillers.push_back(std::move(filler));
  }
  ASSERT_LT(fillers.size(), 8u) << "the backlog never filled";

  FaultySocketOps ops;
  BoardLink link(LinkSettings{"127.0.0.1", port, 300, 3000}, ops);
  const auto start = Clock::now();
  EXPECT_FALSE(runLinkAction(link, {}).done);
  const double elapsed = msSince(start);
  EXPECT_GE(elapsed, 299);
  EXPECT_LT(elapsed, 2000);
  EXPECT_EQ(link.outcome().cause, LinkCause::TimedOut);
  // The socket of the given-up connect is closed, not left half open (and so
  // is any socket whose port this host would not give for it).
  ASSERT_GE(ops.calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ops.calls.end() - 3, ops.calls.end()),
            (std::vector<std::string>{"socket", "connect", "close"}));
  EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "socket"),
            std::count(ops.calls.begin(), ops.calls.end(), "close"));
  fillers.clear();
  close(listener);
}

// Two commands per run; the board of each connection as the case says.
TEST(Action, ReconnectsOnceAndRedoesTheActionFromItsStart) {
  enum class Board { answers, resetsAtFirst, resetsAtSecond };
  struct Case {
    const char* name;
    std::vector<Board> connections;  // the boards met, one per connection
    bool connectedBefore;            // false: the link was lost while idle
    bool done;
    bool redone;
  };
  const Case cases[] = {
      {"a good board", {Board::answers}, true, true, false},
      {"restart in the middle", {Board::resetsAtSecond, Board::answers}, true, true, true},
      {"restart at the first", {Board::resetsAtFirst, Board::answers}, true, true, true},
      {"lost while idle", {Board::answers}, false, true, false},
      {"gone again after the reconnect",
       {Board::resetsAtSecond, Board::resetsAtFirst},
       true,
       false,
       true},
      // An action that found the link closed has had its one connect.
      {"closed before, reset in the middle", {Board::resetsAtSecond}, false, false, false},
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
      ASSERT_TRUE(runLinkAction(link, {}).done);
    }
    ops.calls.clear();
    const ActionOutcome& outcome = runLinkAction(link, commands({1, 2}));
    EXPECT_EQ(outcome.done, c.done);
    EXPECT_EQ(outcome.redone, c.redone);
    EXPECT_EQ(outcome.cause, c.done ? LinkCause::None : LinkCause::Reset);
    EXPECT_EQ(link.isConnected(), c.done);
    // At most one new connection, and the old socket is closed before it is made.
    const auto sockets = std::count(ops.calls.begin(), ops.calls.end(), "socket");
    const int runs = c.redone ? 2 : 1;
    EXPECT_EQ(sockets, c.connectedBefore ? runs - 1 : 1);
    if (c.redone) {
      EXPECT_EQ(ops.calls.front(), "close");
    }
    link.close();
    server.join();
    // The action that reached the board arrived whole, in order, on the last
    // connection, and its replies are that run's.
    if (c.done) {
      EXPECT_EQ(received.back(), (std::vector<std::string>{command(1), command(2)}));
      EXPECT_EQ(outcome.replies, (std::vector<std::optional<std::string>>{"OK\r\n", "OK\r\n"}));
    }
  }
}

TEST(Action, BoardThatNeverAnswersEndsWithinTwoTimeOuts) {
  LoopbackServer server(
      std::vector<LoopbackServer::Script>(2, [](LoopbackPeer& peer) { peer.awaitClientClose(); }));
  BoardLink link = test::linkTo(server, 200);
  const auto start = Clock::now();
  const ActionOutcome& outcome = runLinkAction(link, commands({1, 2, 3, 4, 5, 6, 7, 8}));
  const double elapsed = msSince(start);
  EXPECT_FALSE(outcome.done);
  EXPECT_TRUE(outcome.redone);
  EXPECT_EQ(outcome.cause, LinkCause::NoReply);
  EXPECT_GE(elapsed, 2 * 200 - 1);
  EXPECT_LT(elapsed, 2 * 200 + 2000);  // not one time-out per command
}

// Pauses alone say nothing to the board: no connection is made for them, and
// a board that is away does not shorten them.
TEST(Action, PausesAloneNeedNoConnection) {
  RefusingPort refusing;
  FaultySocketOps ops;
  BoardLink link(LinkSettings{"127.0.0.1", refusing.port, 1000, 1000}, ops);
  const auto start = Clock::now();
  const ActionOutcome& outcome = runLinkAction(link, {LinkStep::pause(30), LinkStep::pause(20)});
  EXPECT_GE(msSince(start), 50);
  EXPECT_TRUE(outcome.done);
  EXPECT_FALSE(outcome.accepted);
  EXPECT_EQ(ops.sockets, 0);
}

// The link only says what it waits for; it never waits itself, so the loop
// that drives it (the window's) is never held up inside it. Here a connect, a
// reply delay, a reply in two pieces, a pause and a reply time-out.
TEST(Action, TheLinkNeverWaitsByItself) {
  LoopbackServer server([](LoopbackPeer& peer) {
    peer.readCommand();
    peer.send("4");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer.send("2\r\n");
    peer.readCommand();
    peer.awaitClientClose();  // silent
  });
  BoardLink link(LinkSettings{"127.0.0.1", server.port(), 2000, 200});
  int linkCalls = 0;
  const auto unwaited = [&](auto call) {
    test::resetAskedWaits();
    call();
    ++linkCalls;
    EXPECT_EQ(test::askedWaits().waits, 0) << "call " << linkCalls;
  };
  unwaited([&] {
    link.start({LinkStep::send(command(1), 20), LinkStep::pause(30), LinkStep::send(command(2))});
  });
  while (link.busy()) {
    const LinkWait wait = link.wait();
    ASSERT_FALSE(wait.idle());
    pollfd entry{wait.fd, wait.events, 0};
    int timeoutMs = -1;
    if (wait.deadline) {
      timeoutMs = static_cast<int>(
          std::max<Nanoseconds>(0, (*wait.deadline - monotonicNowNs() + nsPerMs - 1) / nsPerMs));
    }
    const int ready = ::poll(&entry, wait.fd >= 0 ? 1 : 0, timeoutMs);
    unwaited([&] { link.advance(ready > 0 ? entry.revents : 0); });
  }
  EXPECT_EQ(link.outcome().replies[0], "42\r\n");
  EXPECT_EQ(link.outcome().cause, LinkCause::NoReply);
  link.close();
}

TEST(SleepMs, NeverEndsEarlyAndSleepsNoLongerThanAsked) {
  // How close to the millisecond a pause ends is a figure of scripts/bench,
  // not a test.
  for (const int ms : {1, 25, 200}) {
    test::resetAskedWaits();
    const auto start = Clock::now();
    sleepMs(ms);
    const double elapsed = msSince(start);
    const test::AskedWaits asked = test::askedWaits();
    EXPECT_GE(elapsed, ms) << ms << " ms";
    EXPECT_LT(elapsed, ms + 2000) << ms << " ms";
    // The thread sleeps, not spins, and never asks for more than the pause.
    EXPECT_GE(asked.waits, 1) << ms << " ms";
    EXPECT_LE(asked.sleptMs, ms + 0.01) << ms << " ms";
  }
}

TEST(SleepMs, ZeroNegativeAndPastDeadlinesAskForNoWait) {
  test::resetAskedWaits();
  sleepMs(0);
  sleepMs(-5);
  sleepUntil(monotonicNowNs() - nsPerMs);
  EXPECT_EQ(test::askedWaits().waits, 0);
}

}  // namespace
}  // namespace tastomat

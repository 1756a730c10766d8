// SPDX-License-Identifier: MIT
// KeyPressSequencer: the eight commands on the wire, their pauses, and a press redone after a
// restart.
#include "board/key_press.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <string>
#include <vector>

#include "board/commands.h"
#include "board/link_loop.h"
#include "loopback_board.h"
#include "wait_spy.h"

namespace tastomat {
namespace {

using test::Clock;
using test::LoopbackPeer;
using test::LoopbackServer;
using test::msSince;
using test::Received;

std::vector<std::string> setports(std::initializer_list<const char*> arguments) {
  std::vector<std::string> commands;
  for (const char* argument : arguments) {
    commands.push_back(std::string("setport ") + argument + std::string(CommandTerminator));
  }
  return commands;
}

std::vector<std::string> asVector(const std::array<std::string, 8>& commands) {
  return {commands.begin(), commands.end()};
}

// A press to its end, driven by the plain poll loop in place of the window's.
PressResult press(const KeyPress& keyPress, BoardLink& link, int pressDurationMs) {
  return pressResult(runLinkAction(link, pressAction(keyPress, pressDurationMs)));
}

// Device 06 on: remote control 2, channel 2, EIN row.
constexpr KeyPress device06On{1, 0, 1, 4, 0, 0};

TEST(KeyPress, CommandsFollowRemoteRowAndChannel) {
  struct Case {
    KeyPress keyPress;
    std::vector<std::string> wire;
  };
  const Case cases[] = {
      {device06On, setports({"7.1", "8.0", "1.1", "4.1", "4.0", "1.0", "7.0", "8.0"})},
      {{0, 0, 1, 3, 0, 0}, setports({"7.0", "8.0", "1.1", "3.1", "3.0", "1.0", "7.0", "8.0"})},
      {{1, 0, 2, 6, 0, 0}, setports({"7.1", "8.0", "2.1", "6.1", "6.0", "2.0", "7.0", "8.0"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asVector(pressCommands(c.keyPress)), c.wire) << c.wire[2] << c.wire[3];
  }
}

TEST(KeyPress, OnAndOffDifferOnlyInTheRowSteps) {
  KeyPress off = device06On;
  off.rowOutput = 2;
  const auto on = pressCommands(device06On);
  const auto offCommands = pressCommands(off);
  for (std::size_t step = 0; step < on.size(); ++step) {
    if (step == 2 || step == 5) {
      EXPECT_NE(on[step], offCommands[step]);
    } else {
      EXPECT_EQ(on[step], offCommands[step]) << "step " << step + 1;
    }
  }
  EXPECT_EQ(offCommands[2], setportCommand(2, 1));
  EXPECT_EQ(offCommands[5], setportCommand(2, 0));
}

TEST(KeyPress, SendsEightCommandsWithTheirPauses) {
  std::vector<Received> log;
  LoopbackServer server(test::answering(log, [](const std::string&) { return "ACK\r\n"; }));
  BoardLink link = test::linkTo(server);

  // An odd duration: its half is rounded down.
  const int pressDurationMs = 101;
  const int halfPressMs = 50;
  const auto start = Clock::now();
  test::resetAskedWaits();
  EXPECT_EQ(press(device06On, link, pressDurationMs), PressResult::Done);
  const double sleptMs = test::askedWaits().sleptMs;
  link.close();
  server.join();

  EXPECT_EQ(test::commandsOf(log), asVector(pressCommands(device06On)));
  ASSERT_EQ(log.size(), 8u);
  const int pauseMs[] = {50, 50, 50, 101, 50, 50, 50};
  for (std::size_t step = 0; step < 7; ++step) {
    const double gap = test::msBetween(log[step].at, log[step + 1].at);
    EXPECT_GE(gap, pauseMs[step] - 1) << "after step " << step + 1;
    EXPECT_LT(gap, pauseMs[step] + 2000) << "after step " << step + 1;
  }
  EXPECT_LE(start, log.front().at);
  // The seven pauses are all the sleeping there is (asked for, so a late
  // wake-up does not count): none after the eighth reply.
  EXPECT_LE(sleptMs, 6 * halfPressMs + pressDurationMs + 0.01);
}

// A board that restarts in the middle of a press, or that went away while the
// panel was idle and is back: the press goes out whole, in order, on the new
// connection, with every pause.
TEST(KeyPress, RestartIsRedoneWholeOnTheNewConnection) {
  for (const bool lostWhileIdle : {false, true}) {
    SCOPED_TRACE(lostWhileIdle ? "lost while idle" : "restart at the fourth command");
    std::vector<Received> first;
    std::vector<Received> second;
    // The board goes only once the link is up: a reset that beats the end of
    // the connect would make it a failed connect instead.
    std::promise<void> linkUp;
    std::future<void> linkIsUp = linkUp.get_future();
    LoopbackServer server(std::vector<LoopbackServer::Script>{
        [&](LoopbackPeer& peer) {
          if (lostWhileIdle) {
            linkIsUp.wait();
            peer.reset();
            return;
          }
          for (int i = 0; i < 4; ++i) {
            first.push_back({peer.readCommand(), Clock::now()});
            if (i < 3) {
              peer.send("ACK\r\n");
            }
          }
          peer.reset();
        },
        test::answering(second, [](const std::string&) { return "ACK\r\n"; }),
    });
    BoardLink link = test::linkTo(server);
    linkUp.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(press(device06On, link, 20), PressResult::Done);
    link.close();
    server.join();
    const auto wire = asVector(pressCommands(device06On));
    EXPECT_EQ(test::commandsOf(first),
              lostWhileIdle ? std::vector<std::string>{}
                            : std::vector<std::string>(wire.begin(), wire.begin() + 4));
    // A key that went down on the lost connection is let go first: its
    // channel, then its row. A board lost while idle held no key.
    std::vector<std::string> expected = wire;
    if (!lostWhileIdle) {
      expected.insert(expected.begin(), {setportCommand(4, 0), setportCommand(1, 0)});
    }
    EXPECT_EQ(test::commandsOf(second), expected);
    ASSERT_EQ(second.size(), expected.size());
    const std::size_t keyDown = expected.size() - 5;
    EXPECT_GE(test::msBetween(second[keyDown].at, second[keyDown + 1].at), 20 - 1);  // held again
  }
}

// A silent board, or one that is gone: the press ends after one reconnect,
// within a few reply time-outs, and says that it did not reach the board.
TEST(KeyPress, BoardOutOfReachEndsInBoundedTime) {
  enum class Board { silent, goneForGood };
  for (const Board board : {Board::silent, Board::goneForGood}) {
    SCOPED_TRACE(board == Board::silent ? "silent" : "gone for good");
    std::optional<LoopbackServer> server;
    server.emplace(std::vector<LoopbackServer::Script>(
        board == Board::silent ? 2 : 1, [](LoopbackPeer& peer) { peer.awaitClientClose(); }));
    test::FaultySocketOps ops;
    BoardLink link = test::linkTo(*server, 100, ops);
    if (board == Board::goneForGood) {
      link.close();
      server.reset();  // nobody listens on the port any more
    }
    const auto start = Clock::now();
    EXPECT_EQ(press(device06On, link, 20), PressResult::NotPressed);
    const double elapsed = msSince(start);
    EXPECT_FALSE(link.isConnected());
    EXPECT_LT(elapsed, 2 * 100 + 2000);
    EXPECT_EQ(ops.sends, board == Board::silent ? 2 : 0);  // the first command, twice
  }
}

}  // namespace
}  // namespace tastomat

// SPDX-License-Identifier: MIT
// InputQuery against a loopback board: four exchanges in order, readings as received, redo after a
// restart.
#include "board/input_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board/commands.h"
#include "board/link_loop.h"
#include "loopback_board.h"

namespace tastomat {
namespace {

using test::LoopbackPeer;
using test::LoopbackServer;
using test::Received;

// Answers GETADC/GETPORT from four queues of scripted replies, one per command.
struct ScriptedReplies {
  std::vector<std::string> adc1, adc2, port1, port2;
  std::size_t next[4] = {0, 0, 0, 0};

  std::string operator()(const std::string& command) {
    std::vector<std::string>* queues[] = {&adc1, &adc2, &port1, &port2};
    const std::string_view commands[] = {getAdc1Command, getAdc2Command, getPort1Command,
                                         getPort2Command};
    for (std::size_t i = 0; i < 4; ++i) {
      if (command == commands[i] && next[i] < queues[i]->size()) {
        return (*queues[i])[next[i]++];
      }
    }
    return "?";
  }
};

// A query to its end, driven by the plain poll loop in place of the window's.
InputReadings queryInputs(BoardLink& link, int replyDelayMs) {
  return readingsOf(runLinkAction(link, queryAction(replyDelayMs)));
}

const std::vector<std::string> oneQuery{std::string(getAdc1Command), std::string(getAdc2Command),
                                        std::string(getPort1Command), std::string(getPort2Command)};

TEST(InputQuery, FourExchangesInOrderEachReplyAsReceived) {
  std::vector<Received> log;
  ScriptedReplies replies;
  replies.adc1 = {"1023\r\n", "512\r\n"};
  replies.adc2 = {"5\r\n", std::string(120, '9') + "\r\n"};
  replies.port1 = {"1\r\n", "7\r\n"};
  replies.port2 = {"0\r\n", std::string("\0\xff\r\n", 4)};
  LoopbackServer server(test::answering(log, std::ref(replies)));
  BoardLink link = test::linkTo(server);

  InputReadings first = queryInputs(link, 0);
  EXPECT_TRUE(first.reached);
  EXPECT_EQ(first.analog[0], "1023\r\n");
  EXPECT_EQ(first.analog[1], "5\r\n");  // only its own bytes, though shorter than the one before
  EXPECT_EQ(first.digital[0], "1\r\n");
  EXPECT_EQ(first.digital[1], "0\r\n");

  InputReadings second = queryInputs(link, 0);
  EXPECT_TRUE(second.reached);
  EXPECT_EQ(second.analog[0], "512\r\n");
  EXPECT_EQ(second.analog[1], std::string(100, '9'));  // at most 100 bytes of it are the reply
  EXPECT_EQ(second.digital[0], "7\r\n");               // not the rest of the analog reply
  EXPECT_EQ(second.digital[1], std::string("\0\xff\r\n", 4));

  link.close();
  server.join();
  std::vector<std::string> twoQueries = oneQuery;
  twoQueries.insert(twoQueries.end(), oneQuery.begin(), oneQuery.end());
  EXPECT_EQ(test::commandsOf(log), twoQueries);
}

// The board restarts at GETPORT 1: the query is redone from GETADC 1 on a new
// connection, and every reading is the redo's own.
TEST(InputQuery, RestartIsRedoneFromTheFirstCommand) {
  std::vector<Received> before;
  std::vector<Received> after;
  LoopbackServer server(std::vector<LoopbackServer::Script>{
      [&before](LoopbackPeer& peer) {
        for (const char* reply : {"100\r\n", "200\r\n"}) {
          before.push_back({peer.readCommand(), test::Clock::now()});
          peer.send(reply);
        }
        before.push_back({peer.readCommand(), test::Clock::now()});
        peer.reset();
      },
      test::answering(after,
                      [n = 0](const std::string&) mutable { return std::to_string(++n) + "\r\n"; }),
  });
  BoardLink link = test::linkTo(server);
  const InputReadings readings = queryInputs(link, 0);
  link.close();
  server.join();
  EXPECT_TRUE(readings.reached);
  EXPECT_EQ(readings.analog[0], "1\r\n");
  EXPECT_EQ(readings.analog[1], "2\r\n");
  EXPECT_EQ(readings.digital[0], "3\r\n");
  EXPECT_EQ(readings.digital[1], "4\r\n");
  EXPECT_EQ(test::commandsOf(before),
            std::vector<std::string>(oneQuery.begin(), oneQuery.begin() + 3));
  EXPECT_EQ(test::commandsOf(after), oneQuery);
}

// No reply, no reading: a board that ends the connection and never answers on
// the new one, a board that answers only the analog inputs, no board at all.
TEST(InputQuery, InputWithoutReplyHasNoReading) {
  {
    LoopbackServer server(std::vector<LoopbackServer::Script>{
        [](LoopbackPeer& peer) { peer.close(); },
        [](LoopbackPeer& peer) { peer.awaitClientClose(); },
    });
    BoardLink link = test::linkTo(server, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const InputReadings readings = queryInputs(link, 0);
    EXPECT_FALSE(readings.reached);
    for (const Reading& r :
         {readings.analog[0], readings.analog[1], readings.digital[0], readings.digital[1]}) {
      EXPECT_FALSE(r.has_value());
    }
    link.close();
  }
  {
    const auto analogOnly = [](LoopbackPeer& peer) {
      for (std::string command = peer.readCommand(); command.rfind("GETADC", 0) == 0;
           command = peer.readCommand()) {
        peer.send("512\r\n");
      }
      peer.awaitClientClose();
    };
    LoopbackServer server(std::vector<LoopbackServer::Script>{analogOnly, analogOnly});
    BoardLink link = test::linkTo(server, 100);
    const InputReadings readings = queryInputs(link, 0);
    EXPECT_FALSE(readings.reached);
    EXPECT_EQ(readings.analog[0], "512\r\n");
    EXPECT_EQ(readings.analog[1], "512\r\n");
    EXPECT_FALSE(readings.digital[0].has_value());
    EXPECT_FALSE(readings.digital[1].has_value());
    link.close();
  }
  {
    BoardLink none(LinkSettings{"127.0.0.1", 1, 100, 100});  // reached the window without one
    const InputReadings readings = queryInputs(none, 0);
    EXPECT_FALSE(readings.reached);
    EXPECT_FALSE(readings.analog[0].has_value());
  }
}

TEST(InputQuery, WaitsTheReplyDelayBeforeEachRead) {
  std::vector<Received> log;
  LoopbackServer server(test::answering(log, [](const std::string&) { return "1\r\n"; }));
  BoardLink link = test::linkTo(server);
  const auto start = test::Clock::now();
  const InputReadings readings = queryInputs(link, 40);
  EXPECT_GE(test::msSince(start), 4 * 40);
  EXPECT_EQ(readings.analog[0], "1\r\n");
  EXPECT_EQ(readings.digital[1], "1\r\n");
  link.close();
}

}  // namespace
}  // namespace tastomat

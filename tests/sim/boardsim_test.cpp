// SPDX-License-Identifier: MIT
// The running boardsim through a plain socket: replies, segments, three slots, log, faults.
#include "tests/support/boardsim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tastomat {
namespace {

constexpr int replyTimeoutMs = 5000;
const std::string terminator = " \\r\\n";

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A bare TCP client, as little as the tests need.
class Client {
 public:
  struct Read {
    std::string bytes;
    bool closed = false;  // end of stream
    int error = 0;        // errno of a failed receive
    bool timedOut = false;
  };

  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in address = loopback(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  // Takes over a socket that is already connected.
  struct Adopt {};
  Client(Adopt, int fd) : fd_(fd) {}
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
  std::uint16_t localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
  }
  // Goes without a word, as a client whose cable was pulled for good: the
  // socket is gone here and neither a FIN nor a reset leaves (TCP repair
  // mode, which needs CAP_NET_ADMIN). False where that is not allowed.
  bool vanish() {
    const int on = 1;
    if (setsockopt(fd_, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0) {
      return false;
    }
    close();
    return true;
  }

  // Ends the connection with a reset instead of a close.
  void reset() {
    const linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close();
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // One receive, after waiting at most timeoutMs for something to arrive.
  Read readOnce(int timeoutMs = replyTimeoutMs) {
    Read read;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) == 0) {
      read.timedOut = true;
      return read;
    }
    char buffer[8192];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) {
      read.error = errno;
    } else if (n == 0) {
      read.closed = true;
    } else {
      read.bytes.assign(buffer, static_cast<std::size_t>(n));
    }
    return read;
  }

  // Gathers up to `count` bytes; stops early on end of stream, an error or a time-out.
  std::string readExactly(std::size_t count, int timeoutMs = replyTimeoutMs) {
    std::string bytes;
    while (bytes.size() < count) {
      const Read read = readOnce(timeoutMs);
      if (read.bytes.empty()) {
        break;
      }
      bytes += read.bytes;
    }
    return bytes;
  }

  std::string ask(const std::string& command, std::size_t replySize) {
    send(command + terminator);
    return readExactly(replySize);
  }

 private:
  int fd_;
};

// A connect started without waiting for it: the test looks whether and how it ends.
class PendingConnect {
 public:
  // fromPort: the local port to connect from (0: any).
  explicit PendingConnect(int port, std::uint16_t fromPort = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    const sockaddr_in address = loopback(port);
    if (fromPort != 0) {
      const int on = 1;
      setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      const sockaddr_in local = loopback(fromPort);
      if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return;
      }
    }
    started_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
               errno == EINPROGRESS;
  }
  ~PendingConnect() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  PendingConnect(const PendingConnect&) = delete;
  PendingConnect& operator=(const PendingConnect&) = delete;

  bool started() const { return started_; }
  // False while the handshake is still pending after timeoutMs; else the
  // connect has ended, and error() tells how (0: connected).
  bool endsWithin(int timeoutMs) {
    pollfd pending{fd_, POLLOUT, 0};
    return ::poll(&pending, 1, timeoutMs) > 0;
  }
  int error() const {
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
  }
  // The connected socket, as a blocking client.
  std::unique_ptr<Client> take() {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<Client>(Client::Adopt{}, std::exchange(fd_, -1));
  }

 private:
  int fd_;
  bool started_ = false;
};

// 0 when a connect to the port succeeds, else its errno.
int connectError(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = result == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

std::vector<std::string> texts(const std::vector<SimLogEntry>& entries) {
  std::vector<std::string> out;
  for (const SimLogEntry& e : entries) {
    out.push_back(e.text);
  }
  return out;
}

std::size_t countEntries(const BoardsimProcess& sim, const std::string& text) {
  const std::vector<std::string> all = texts(sim.readLog());
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
}

// Each command of the log with the number of the connection it came on, from
// the "#connection N" lines: "2 setport 7.1".
std::vector<std::string> commandsByConnection(const std::vector<SimLogEntry>& log) {
  std::vector<std::string> out;
  std::string connection = "?";
  for (const SimLogEntry& e : log) {
    if (e.text.rfind("#connection ", 0) == 0) {
      connection = e.text.substr(12);
    } else if (e.isCommand()) {
      out.push_back(connection + " " + e.text);
    }
  }
  return out;
}

TEST(Boardsim, AnswersEachCommandAndLogsItWithTheTestsClock) {
  BoardsimProcess sim({"--adc1", "512", "--adc2", "77", "--port1", "0"});
  struct Case {
    std::string command;
    std::string reply;
  };
  // --port2 is not given: an input with nothing wired reads 1.
  const std::vector<Case> cases = {
      {"setport 7.1", "ACK\r\n"},
      {"SetPort 7.0", "ACK\r\n"},
      {"GETADC 1", "512\r\n"},
      {"GETADC 2", "77\r\n"},
      {"getadc 1", "512\r\n"},
      {"GETPORT 1", "0\r\n"},
      {"GETPORT 2", "1\r\n"},
      {"bogus", "NAK COMMAND\r\n"},
      {"setport 9.1", "NAK ARGUMENT\r\n"},
      {"GETADC", "NAK ARGUMENT\r\n"},
  };
  std::vector<std::int64_t> sentAt;
  std::vector<std::int64_t> answeredAt;
  {
    Client client(sim.port());
    for (const Case& c : cases) {
      sentAt.push_back(monotonicUsecNow());
      EXPECT_EQ(client.ask(c.command, c.reply.size()), c.reply) << c.command;
      answeredAt.push_back(monotonicUsecNow());
    }
  }
  ASSERT_TRUE(sim.waitForEntry("#close")) << sim.logText();

  const std::vector<SimLogEntry> commands = sim.commands();
  ASSERT_EQ(commands.size(), cases.size()) << sim.logText();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(commands[i].text, cases[i].command);
    // The log's clock is the test's clock: each command arrived between send and reply.
    EXPECT_GE(commands[i].usec, sentAt[i]) << i;
    EXPECT_LE(commands[i].usec, answeredAt[i]) << i;
  }
  const std::vector<SimLogEntry> log = sim.readLog();
  for (std::size_t i = 1; i < log.size(); ++i) {
    EXPECT_GE(log[i].usec, log[i - 1].usec) << log[i].text;
  }
  EXPECT_EQ(log.front().text, "#listen 127.0.0.1:" + std::to_string(sim.port()));
  EXPECT_EQ(log[1].text, "#connect");
  EXPECT_EQ(log[2].text, "#connection 1");
}

// As a byte stream, for a person typing into nc.
TEST(Boardsim, ShowsOtherTerminatorsAndHostileBytesInTheLog) {
  BoardsimProcess sim({"--adc1", "512", "--strict-segments=0"});
  Client client(sim.port());
  client.send("GETADC 1\r\n");
  EXPECT_EQ(client.readExactly(5), "512\r\n");
  client.send("#close" + terminator);
  EXPECT_EQ(client.readExactly(13), "NAK COMMAND\r\n");
  client.send(std::string(64 * 1024, 'G') + terminator);
  EXPECT_EQ(client.readExactly(13), "NAK COMMAND\r\n");

  // Random bytes, terminators and all: boardsim answers what it can and carries on.
  std::mt19937 random(3);
  std::string garbage(20'000, '\0');
  for (char& c : garbage) {
    c = static_cast<char>(random());
  }
  client.send(garbage + "\n");
  client.send("GETADC 1" + terminator);
  std::string replies;
  while (replies.size() < 5 || replies.substr(replies.size() - 5) != "512\r\n") {
    const Client::Read read = client.readOnce();
    ASSERT_FALSE(read.bytes.empty()) << "no reply after the garbage";
    replies += read.bytes;
  }
  const std::vector<SimLogEntry> commands = sim.commands();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[0].text, "GETADC 1\\x0D\\x0A");
  EXPECT_EQ(commands[1].text, "\\x23close");
  EXPECT_EQ(commands[2].text, std::string(1024, 'G') + "\\...(+64512 bytes)");
  EXPECT_EQ(commands.back().text, "GETADC 1");
  EXPECT_EQ(countEntries(sim, "#close"), 0u);
}

TEST(Boardsim, ControlFileChangesValuesWhileRunning) {
  BoardsimProcess sim({"--adc1", "512"});
  Client client(sim.port());
  EXPECT_EQ(client.ask("GETADC 1", 5), "512\r\n");
  ASSERT_TRUE(sim.setControl("adc1", "900"));
  EXPECT_EQ(client.ask("GETADC 1", 5), "900\r\n");
  ASSERT_TRUE(sim.setControl("port2", "1"));
  EXPECT_EQ(client.ask("GETPORT 2", 3), "1\r\n");
  EXPECT_FALSE(sim.setControl("adc1", "lots"));
  EXPECT_FALSE(sim.setControl("port", "80"));
  ASSERT_TRUE(sim.setControl("oversize", "8"));
  EXPECT_EQ(client.ask("GETADC 1", 8), "900\r\nxxx");
}

TEST(Boardsim, ReportsTheDeviceAKeyPressSwitches) {
  BoardsimProcess sim;
  Client client(sim.port());
  for (const char* step : {"7.1", "8.0", "1.1", "4.1", "4.0", "1.0", "7.0", "8.0"}) {
    EXPECT_EQ(client.ask(std::string("setport ") + step, 5), "ACK\r\n");
  }
  ASSERT_TRUE(sim.waitForEntry("#device Device 06: EIN"));
  const std::vector<std::string> log = texts(sim.readLog());
  const auto device = std::find(log.begin(), log.end(), "#device Device 06: EIN");
  EXPECT_EQ(*(device - 1), "setport 4.1");  // the press starts with the channel output
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& t) { return t.rfind("#device", 0) == 0; }),
            1);
  EXPECT_NE(sim.stdoutText().find("Device 06: EIN\n"), std::string::npos) << sim.stdoutText();
}

// The board parses each TCP segment once: a command sent along with another
// is lost, and one split over two segments gives two NAK COMMANDs. The stream
// framing a person typing into nc gets takes both.
TEST(Boardsim, StrictSegmentsParseEachSegmentOnce) {
  struct Send {
    std::string bytes;
    std::string reply;  // what comes back before the next send
  };
  struct Case {
    const char* name;
    bool strict;
    std::vector<Send> sends;
    std::vector<std::string> log;  // commands and "#dropped" lines, in order
  };
  const std::string twoCommands = "setport 1.1" + terminator + "GETADC 1" + terminator;
  const std::vector<Case> cases = {
      {"two commands in one segment",
       true,
       {{twoCommands, "ACK\r\n"}},
       {"setport 1.1", "#dropped GETADC 1 \\x5Cr\\x5Cn"}},
      {"a split command",
       true,
       {{"setport 4", "NAK COMMAND\r\n"}, {".1" + terminator, "NAK COMMAND\r\n"}},
       {"setport 4\\...(unterminated)", ".1"}},
      {"the terminator split in two",
       true,
       {{"GETADC 1 \\r", "NAK COMMAND\r\n"}, {"\\n", "NAK COMMAND\r\n"}},
       {"GETADC 1 \\x5Cr\\...(unterminated)", "\\x5Cn\\...(unterminated)"}},
      {"a whole command after a piece: nothing carried over",
       true,
       {{"GETADC", "NAK COMMAND\r\n"}, {"GETADC 1" + terminator, "512\r\n"}},
       {"GETADC\\...(unterminated)", "GETADC 1"}},
      {"typed with CR LF", true, {{"GETADC 1\r\n", "512\r\n"}}, {"GETADC 1\\x0D\\x0A"}},
      {"stream: two commands in one send",
       false,
       {{twoCommands, "ACK\r\n512\r\n"}},
       {"setport 1.1", "GETADC 1"}},
      {"stream: a split command",
       false,
       {{"setport 4", ""}, {".1" + terminator, "ACK\r\n"}},
       {"setport 4.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardsimProcess sim(
        {"--adc1", "512", c.strict ? "--strict-segments=1" : "--strict-segments=0"});
    Client client(sim.port());
    for (const Send& send : c.sends) {
      client.send(send.bytes);
      if (!send.reply.empty()) {
        EXPECT_EQ(client.readExactly(send.reply.size()), send.reply) << send.bytes;
      }
    }
    EXPECT_TRUE(client.readOnce(200).timedOut) << "no reply to anything dropped";
    std::vector<std::string> logged;
    for (const SimLogEntry& e : sim.readLog()) {
      if (e.isCommand() || e.text.rfind("#dropped", 0) == 0) {
        logged.push_back(e.text);
      }
    }
    EXPECT_EQ(logged, c.log) << sim.logText();
  }
}

// Three slots, served alike. With all three taken a fourth connect is neither
// accepted nor refused: its SYN goes unanswered until a slot is freed by a
// close or a reset, and then the client's next SYN gets in.
TEST(Boardsim, ServesThreeConnectionsAndLeavesAFourthConnectHanging) {
  for (const bool byReset : {false, true}) {
    SCOPED_TRACE(byReset ? "freed by a reset" : "freed by a close");
    BoardsimProcess sim({"--adc1", "512"});
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
      clients.push_back(std::make_unique<Client>(sim.port()));
    }
    ASSERT_TRUE(sim.waitForEntry("#slots full")) << sim.logText();
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
      EXPECT_EQ((*it)->ask("GETADC 1", 5), "512\r\n");
    }

    PendingConnect fourth(sim.port());
    ASSERT_TRUE(fourth.started());
    EXPECT_FALSE(fourth.endsWithin(1500)) << "connect error " << fourth.error();
    if (byReset) {
      clients[1]->reset();
    } else {
      clients[1]->close();
    }
    // The client's own SYN retries (1 s, then 2 s later, ...) set the pace.
    ASSERT_TRUE(fourth.endsWithin(20'000));
    ASSERT_EQ(fourth.error(), 0);
    std::unique_ptr<Client> late = fourth.take();
    EXPECT_EQ(late->ask("GETADC 1", 5), "512\r\n");
    EXPECT_EQ(clients[0]->ask("GETADC 1", 5), "512\r\n");

    // Every command in the log under the connection it came on.
    EXPECT_EQ(commandsByConnection(sim.readLog()),
              (std::vector<std::string>{"3 GETADC 1", "2 GETADC 1", "1 GETADC 1", "4 GETADC 1",
                                        "1 GETADC 1"}))
        << sim.logText();
    EXPECT_EQ(countEntries(sim, byReset ? "#close reset" : "#close"), 1u);
    EXPECT_EQ(countEntries(sim, "#connect"), 4u);  // the slot-keeping connects stay unseen
  }
}

// The board keeps the slot of a client that vanished (cable pulled for good)
// until it is switched off: no keep-alive, no time-out of its own. A SYN from
// the address and port of such a slot meets that connection, and the board's
// TCP answers it with an ACK of its old numbers (Linux: a challenge ACK); the
// client's TCP answers that with a reset, which frees the slot, and its next
// SYN gets in.
TEST(Boardsim, AVanishedClientKeepsItsSlotUntilASynFromItsPort) {
  BoardsimProcess sim({"--adc1", "512"});
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < 3; ++i) {
    Client client(sim.port());
    ASSERT_EQ(client.ask("GETADC 1", 5), "512\r\n");
    ports.push_back(client.localPort());
    if (!client.vanish()) {
      GTEST_SKIP() << "a client cannot vanish here: TCP_REPAIR needs CAP_NET_ADMIN";
    }
  }
  ASSERT_TRUE(sim.waitForEntry("#slots full")) << sim.logText();
  {
    PendingConnect fourth(sim.port());
    ASSERT_TRUE(fourth.started());
    EXPECT_FALSE(fourth.endsWithin(3000)) << "connect error " << fourth.error();
  }  // given up while its SYN waits: it never gets in
  EXPECT_EQ(countEntries(sim, "#close"), 0u) << sim.logText();
  EXPECT_EQ(countEntries(sim, "#close reset"), 0u) << sim.logText();

  const auto started = std::chrono::steady_clock::now();
  PendingConnect again(sim.port(), ports[1]);
  ASSERT_TRUE(again.started()) << std::strerror(errno);
  ASSERT_TRUE(again.endsWithin(10'000));
  ASSERT_EQ(again.error(), 0);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  std::printf("a connect from a vanished client's port got in after %.1f ms\n", took.count());
  std::unique_ptr<Client> client = again.take();
  EXPECT_EQ(client->ask("GETADC 1", 5), "512\r\n");

  // The second connection's slot went by its reset; the others stay held.
  std::vector<std::string> log = texts(sim.readLog());
  const auto reset = std::find(log.begin(), log.end(), "#close reset");
  ASSERT_NE(reset, log.end()) << sim.logText();
  EXPECT_EQ(*std::find_if(std::make_reverse_iterator(reset), log.rend(),
                          [](const std::string& t) { return t.rfind("#connection ", 0) == 0; }),
            "#connection 2");
  EXPECT_EQ(countEntries(sim, "#close reset"), 1u);
  EXPECT_EQ(countEntries(sim, "#connect"), 4u);
  EXPECT_EQ(commandsByConnection(sim.readLog()),
            (std::vector<std::string>{"1 GETADC 1", "2 GETADC 1", "3 GETADC 1", "4 GETADC 1"}));
}

// Only power-on clears the outputs: a key half set up on one connection is
// pressed by the next, however the first one ended.
TEST(Boardsim, OutputsStayAsTheyWereOverAReconnect) {
  for (const bool byReset : {false, true}) {
    SCOPED_TRACE(byReset ? "reset" : "close");
    BoardsimProcess sim;
    {
      Client first(sim.port());
      EXPECT_EQ(first.ask("setport 7.1", 5), "ACK\r\n");
      EXPECT_EQ(first.ask("setport 1.1", 5), "ACK\r\n");
      if (byReset) {
        first.reset();
      }
    }
    ASSERT_TRUE(sim.waitForEntry(byReset ? "#close reset" : "#close"));
    Client second(sim.port());
    EXPECT_EQ(second.ask("setport 4.1", 5), "ACK\r\n");
    EXPECT_TRUE(sim.waitForEntry("#device Device 06: EIN")) << sim.logText();
  }
}

TEST(Boardsim, OversizeRepliesCarryExactlyThatManyBytes) {
  BoardsimProcess sim({"--adc1", "512", "--oversize", "150"});
  Client client(sim.port());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(client.ask("GETADC 1", 150), "512\r\n" + std::string(145, 'x'));
  }
  EXPECT_TRUE(client.readOnce(100).timedOut);  // and no more
}

TEST(Boardsim, CloseAfterClosesOnTheNthCommandWithoutAnswer) {
  BoardsimProcess sim({"--close-after", "2"});
  Client client(sim.port());
  EXPECT_EQ(client.ask("setport 1.1", 5), "ACK\r\n");
  client.send("setport 3.1" + terminator);
  const Client::Read read = client.readOnce();
  EXPECT_TRUE(read.closed);
  EXPECT_EQ(read.bytes, "");
  ASSERT_TRUE(sim.waitForEntry("#hangup close-after"));
  EXPECT_EQ(countEntries(sim, "#device Device 01: EIN"), 0u);  // not carried out
}

TEST(Boardsim, ResetAndCloseAtOnceTearTheConnectionDown) {
  {
    BoardsimProcess sim({"--reset-after", "1"});
    Client client(sim.port());
    client.send("GETADC 1" + terminator);
    EXPECT_EQ(client.readOnce().error, ECONNRESET);
  }
  {
    BoardsimProcess sim({"--close-after", "0"});
    Client client(sim.port());
    EXPECT_TRUE(client.readOnce().closed);
  }
}

TEST(Boardsim, SplitRepliesArriveInPieces) {
  BoardsimProcess sim({"--adc1", "512", "--split", "--split-gap-ms", "300"});
  Client client(sim.port());
  client.send("GETADC 1" + terminator);
  const Client::Read first = client.readOnce();
  // The rest is 300 ms per byte behind: only a reader held up for more than a
  // second would find the whole reply at its first read.
  EXPECT_LT(first.bytes.size(), 5u);
  EXPECT_EQ(first.bytes + client.readExactly(5 - first.bytes.size()), "512\r\n");
}

TEST(Boardsim, SilentDelayedAndJunkReplies) {
  {
    BoardsimProcess sim({"--silent-after", "1"});
    Client client(sim.port());
    EXPECT_EQ(client.ask("setport 1.1", 5), "ACK\r\n");
    client.send("setport 1.0" + terminator);
    EXPECT_TRUE(client.readOnce(300).timedOut);
    EXPECT_TRUE(sim.waitForLogLines([&](const auto&) { return sim.commands().size() == 2; }));
  }
  {
    BoardsimProcess sim({"--delay-ms", "300"});
    Client client(sim.port());
    EXPECT_EQ(client.ask("setport 1.1", 5), "ACK\r\n");
    ASSERT_TRUE(sim.waitForEntry("#reply ACK\\x0D\\x0A"));  // logged just after the send
    const std::vector<SimLogEntry> log = sim.readLog();
    const auto command =
        std::find_if(log.begin(), log.end(), [](const SimLogEntry& e) { return e.isCommand(); });
    ASSERT_NE(command, log.end());
    ASSERT_EQ((command + 1)->text, "#reply ACK\\x0D\\x0A");
    EXPECT_GE((command + 1)->usec - command->usec, 300'000);
  }
  {
    BoardsimProcess sim({"--junk"});
    Client client(sim.port());
    client.send("GETADC 1" + terminator);
    const std::string junk = client.readOnce().bytes;
    EXPECT_NE(junk.find('\0'), std::string::npos);
  }
}

// The late reply waits aside: the next command's reply passes it, as a board
// that answered the earlier command late would.
TEST(Boardsim, LateReplyLeavesLateAndLaterRepliesPassIt) {
  BoardsimProcess sim({"--adc1", "512", "--adc2", "77", "--late-reply", "2", "--late-ms", "600"});
  Client client(sim.port());
  EXPECT_EQ(client.ask("setport 1.1", 5), "ACK\r\n");
  client.send("GETADC 1" + terminator);
  EXPECT_TRUE(client.readOnce(300).timedOut);
  EXPECT_EQ(client.ask("GETADC 2", 4), "77\r\n");
  EXPECT_EQ(client.readExactly(5), "512\r\n");
  EXPECT_EQ(client.ask("GETADC 1", 5), "512\r\n");  // once per connection
  // The reply is logged just after it left.
  ASSERT_TRUE(sim.waitForLogLines(
      [&](const auto&) { return countEntries(sim, "#reply 512\\x0D\\x0A") == 2; }));

  const std::vector<std::string> log = texts(sim.readLog());
  const std::vector<std::string> expected = {
      "setport 1.1",         "#reply ACK\\x0D\\x0A", "GETADC 1", "#late-reply 600",     "GETADC 2",
      "#reply 77\\x0D\\x0A", "#reply 512\\x0D\\x0A", "GETADC 1", "#reply 512\\x0D\\x0A"};
  const auto first = std::find(log.begin(), log.end(), "setport 1.1");
  ASSERT_GE(log.end() - first, static_cast<std::ptrdiff_t>(expected.size())) << sim.logText();
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  const std::vector<SimLogEntry> entries = sim.readLog();
  std::int64_t askedAt = 0;
  std::int64_t answeredAt = 0;
  for (const SimLogEntry& e : entries) {
    if (e.text == "GETADC 1" && askedAt == 0) {
      askedAt = e.usec;
    }
    if (e.text == "#reply 512\\x0D\\x0A" && answeredAt == 0) {
      answeredAt = e.usec;
    }
  }
  EXPECT_GE(answeredAt - askedAt, 600'000);  // never early

  // A new connection counts anew.
  client.close();
  Client again(sim.port());
  EXPECT_EQ(again.ask("GETADC 2", 4), "77\r\n");
  again.send("GETADC 1" + terminator);
  EXPECT_TRUE(again.readOnce(300).timedOut);
  EXPECT_EQ(again.readExactly(5), "512\r\n");
}

TEST(Boardsim, LateNextFromTheControlFileDelaysOneReply) {
  BoardsimProcess sim({"--adc1", "512", "--late-ms", "400"});
  Client client(sim.port());
  EXPECT_EQ(client.ask("GETADC 1", 5), "512\r\n");
  ASSERT_TRUE(sim.setControl("late-next", "1"));
  const std::int64_t sentAt = monotonicUsecNow();
  client.send("GETADC 1" + terminator);
  EXPECT_TRUE(client.readOnce(200).timedOut);
  EXPECT_EQ(client.readExactly(5), "512\r\n");
  EXPECT_GE(monotonicUsecNow() - sentAt, 400'000);
  EXPECT_EQ(client.ask("GETADC 1", 5), "512\r\n");  // one-shot: the next is on time
  EXPECT_EQ(countEntries(sim, "#late-reply 400"), 1u);
}

// A refused command is answered "NAK COMMAND" and not carried out: by its
// text (any case, from the command line or the control file), by its place
// on the connection, or once, the next one, from the control file.
TEST(Boardsim, RefusesChosenCommandsWithoutCarryingThemOut) {
  BoardsimProcess sim({"--refuse", "setport 3.0", "--refuse-at", "2"});
  Client client(sim.port());
  EXPECT_EQ(client.ask("setport 1.1", 5), "ACK\r\n");
  EXPECT_EQ(client.ask("setport 3.1", 13), "NAK COMMAND\r\n");  // the second command
  EXPECT_EQ(client.ask("setport 3.1", 5), "ACK\r\n");
  EXPECT_EQ(client.ask("SETPORT 3.0", 13), "NAK COMMAND\r\n");
  ASSERT_TRUE(sim.setControl("refuse", "GETADC 1"));
  EXPECT_EQ(client.ask("setport 3.0", 5), "ACK\r\n");
  EXPECT_EQ(client.ask("getadc 1", 13), "NAK COMMAND\r\n");
  ASSERT_TRUE(sim.setControl("refuse-next", "1"));
  EXPECT_EQ(client.ask("setport 1.0", 13), "NAK COMMAND\r\n");
  EXPECT_EQ(client.ask("setport 1.0", 5), "ACK\r\n");  // one-shot
  ASSERT_TRUE(sim.waitForEntry("#device Device 01: EIN"));
  EXPECT_EQ(countEntries(sim, "#refused"), 4u);
  // The key went down once: with 3.1 accepted, not with the refused one.
  EXPECT_EQ(countEntries(sim, "#device Device 01: EIN"), 1u);
}

// A board that reboots: the connection is reset at the N-th command, which is
// neither answered nor carried out; the next connection is served in full,
// and the restart does not come again.
TEST(Boardsim, RestartAfterResetsOnceThenServesTheNextConnection) {
  BoardsimProcess sim({"--restart-after", "2"});
  {
    Client client(sim.port());
    EXPECT_EQ(client.ask("setport 1.1", 5), "ACK\r\n");
    client.send("setport 3.1" + terminator);
    EXPECT_EQ(client.readOnce().error, ECONNRESET);
  }
  Client second(sim.port());
  for (const char* step : {"1.1", "3.1", "3.0", "1.0"}) {
    EXPECT_EQ(second.ask(std::string("setport ") + step, 5), "ACK\r\n") << step;
  }
  ASSERT_TRUE(sim.waitForEntry("#device Device 01: EIN"));
  EXPECT_EQ(commandsByConnection(sim.readLog()),
            (std::vector<std::string>{"1 setport 1.1", "1 setport 3.1", "2 setport 1.1",
                                      "2 setport 3.1", "2 setport 3.0", "2 setport 1.0"}));
  EXPECT_EQ(countEntries(sim, "#hangup restart-after"), 1u);
  EXPECT_EQ(countEntries(sim, "#device Device 01: EIN"), 1u);  // on connection 2 only
}

TEST(Boardsim, RestartFromTheControlFileResetsTheCurrentConnection) {
  BoardsimProcess sim({"--adc1", "512"});
  Client client(sim.port());
  EXPECT_EQ(client.ask("GETADC 1", 5), "512\r\n");
  ASSERT_TRUE(sim.setControl("restart", "1"));
  EXPECT_EQ(client.readOnce().error, ECONNRESET);
  Client second(sim.port());
  EXPECT_EQ(second.ask("GETADC 1", 5), "512\r\n");
  // Re-reading the file for another key does not restart again.
  ASSERT_TRUE(sim.setControl("adc1", "600"));
  EXPECT_EQ(second.ask("GETADC 1", 5), "600\r\n");
  EXPECT_EQ(countEntries(sim, "#hangup restart"), 1u);
  // A second request is a second restart.
  ASSERT_TRUE(sim.setControl("restart", "1"));
  EXPECT_EQ(second.readOnce().error, ECONNRESET);
  Client third(sim.port());
  EXPECT_EQ(third.ask("GETADC 1", 5), "600\r\n");
  EXPECT_EQ(countEntries(sim, "#hangup restart"), 2u);
  EXPECT_EQ(commandsByConnection(sim.readLog()),
            (std::vector<std::string>{"1 GETADC 1", "2 GETADC 1", "2 GETADC 1", "3 GETADC 1"}));
}

TEST(Boardsim, UnpluggedRefusesConnectsUntilPluggedInAgain) {
  BoardsimProcess sim({"--adc1", "512"});
  Client client(sim.port());
  EXPECT_EQ(client.ask("GETADC 1", 5), "512\r\n");
  ASSERT_TRUE(sim.setControl("unplugged", "1"));
  EXPECT_EQ(client.readOnce().error, ECONNRESET);
  EXPECT_EQ(connectError(sim.port()), ECONNREFUSED);
  ASSERT_TRUE(sim.setControl("unplugged", "0"));
  Client again(sim.port());  // the same port
  EXPECT_EQ(again.ask("GETADC 1", 5), "512\r\n");
  const std::vector<std::string> log = texts(sim.readLog());
  const auto unplugged = std::find(log.begin(), log.end(), "#unplugged");
  ASSERT_NE(unplugged, log.end()) << sim.logText();
  EXPECT_EQ(*(unplugged - 1), "#hangup unplugged");
  EXPECT_EQ(std::count(log.begin(), log.end(), "#listen 127.0.0.1:" + std::to_string(sim.port())),
            2);
}

TEST(Boardsim, StartsUnpluggedWithItsPortKnown) {
  BoardsimProcess sim({"--unplugged"});
  EXPECT_EQ(connectError(sim.port()), ECONNREFUSED);
  ASSERT_TRUE(sim.setControl("unplugged", "0"));
  Client client(sim.port());
  EXPECT_EQ(client.ask("setport 1.1", 5), "ACK\r\n");
}

TEST(Boardsim, DeliversQueuedRepliesAfterTheClientHalfCloses) {
  BoardsimProcess sim({"--delay-ms", "200", "--strict-segments=0"});
  Client client(sim.port());
  client.send("setport 1.1" + terminator + "bogus" + terminator);
  client.shutdownWrite();  // as nc does at the end of its input
  EXPECT_EQ(client.readExactly(18), "ACK\r\nNAK COMMAND\r\n");
  EXPECT_TRUE(client.readOnce().closed);
  EXPECT_EQ(countEntries(sim, "#close"), 1u);
}

// Resident memory of a process in kB, from /proc.
long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return -1;
}

TEST(Boardsim, AClientThatNeverReadsCannotGrowItsMemory) {
  // 5000 commands fit the socket buffers at once; their replies would be 320 MB.
  BoardsimProcess sim({"--oversize", "65536", "--strict-segments=0"});
  Client client(sim.port());
  std::string burst;
  for (int i = 0; i < 5000; ++i) {
    burst += "GETADC 1" + terminator;
  }
  client.send(burst);
  EXPECT_FALSE(sim.waitForLogLines([&](const auto&) { return sim.commands().size() >= 2500; },
                                   std::chrono::seconds(1)));
  EXPECT_LT(residentKb(sim.pid()), 150 * 1024);
  EXPECT_TRUE(sim.running());
}

TEST(Boardsim, ConnectFaults) {
  {
    // Connects succeed, but nothing is accepted, read or answered.
    BoardsimProcess sim({"--no-accept"});
    Client client(sim.port());
    client.send("GETADC 1" + terminator);
    EXPECT_TRUE(client.readOnce(200).timedOut);
    EXPECT_EQ(countEntries(sim, "#connect"), 0u);
  }
  {
    // A full listen queue: the connect itself hangs.
    BoardsimProcess sim({"--backlog-full"});
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(sim.port());
    EXPECT_NE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(errno, EINPROGRESS);
    pollfd pending{fd, POLLOUT, 0};
    EXPECT_EQ(::poll(&pending, 1, 500), 0);
    ::close(fd);
  }
}

TEST(Boardsim, RefusesToListenOutsideLoopback) {
  EXPECT_THROW(BoardsimProcess({"--listen", "192.168.1.90"}), std::runtime_error);
  EXPECT_THROW(BoardsimProcess({"--listen", "0.0.0.0"}), std::runtime_error);
}

TEST(Boardsim, StopsCleanlyOnSignalAndByItself) {
  {
    BoardsimProcess sim;
    Client client(sim.port());
    ASSERT_TRUE(sim.waitForEntry("#connect"));
    const int status = sim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(client.readOnce().closed);
    const std::vector<SimLogEntry> log = sim.readLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].text, "#hangup shutdown");
    EXPECT_EQ(log.back().text, "#exit signal");
  }
  {
    BoardsimProcess sim({"--max-seconds", "1"});
    ASSERT_TRUE(sim.waitForEntry("#exit max-seconds"));
    ASSERT_TRUE(sim.waitForLogLines([&](const auto&) { return !sim.running(); }));
    EXPECT_TRUE(WIFEXITED(sim.exitStatus()) && WEXITSTATUS(sim.exitStatus()) == 0);
  }
}

}  // namespace
}  // namespace tastomat

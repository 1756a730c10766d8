// SPDX-License-Identifier: MIT
// Test fixtures: a made-up board behind the link's socket calls, a clock the test sets, and a loop.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/board_link.h"
#include "board/link_clock.h"
#include "board/socket_ops.h"

namespace tastomat::test {

inline constexpr Nanoseconds nsPerSecond = 1000 * nsPerMs;

// Time as the test says; it moves only when the test (or its loop) moves it.
class FakeClock final : public LinkClock {
 public:
  // Not 0: the link's "no try due yet" starts at 0, which must lie in the past.
  static constexpr Nanoseconds start = 1000 * nsPerSecond;

  Nanoseconds now() const override { return at_; }
  void set(Nanoseconds at) { at_ = at; }
  void addMs(int ms) { at_ += Nanoseconds{ms} * nsPerMs; }
  // Milliseconds since start, for messages and schedules.
  double msSinceStart(Nanoseconds at) const { return static_cast<double>(at - start) / 1e6; }

 private:
  Nanoseconds at_ = start;
};

// Bytes the board sends some time after the command that asked for them.
struct LaterPiece {
  int afterMs = 0;  // after the piece before, or after the command
  std::string bytes;
};

// What the board does with one whole command it received.
struct Answer {
  std::string reply;  // there to read at once
  int recvErrno = 0;  // != 0: once the reply is read, receiving fails with it
  bool ends = false;  // once the reply is read, the board ends the stream
  // Neither: silence.
  std::vector<LaterPiece> later;  // then these, in turn, on the fake clock

  // What the board says to a command it carries out: ACK to a setport, a
  // count to GETADC, an input's state to GETPORT, each with CR LF.
  static Answer ok(const std::string& command);
  // These bytes, at once.
  static Answer saying(std::string reply) {
    Answer answer;
    answer.reply = std::move(reply);
    return answer;
  }
  // The board refuses the command and does not carry it out.
  static Answer refused() { return saying("NAK COMMAND\r\n"); }
  static Answer failing(int error) {
    Answer answer;
    answer.recvErrno = error;
    return answer;
  }
  static Answer ending() {
    Answer answer;
    answer.ends = true;
    return answer;
  }
  static Answer silence() { return {}; }
  // Each byte of the text gapMs after the one before, the first gapMs after the command.
  static Answer trickle(const std::string& bytes, int gapMs);
};

// The board and the network as the link's socket calls meet them: no socket
// is made, nothing waits. Sockets are numbers; a connect ends as the board's
// mode says the moment the loop looks at it.
class FakeBoard final : public SocketOps {
 public:
  enum class Connect {
    Accept,
    RefuseAtOnce,  // connect() itself fails with connectErrno
    FailLater,     // connect() is under way, then SO_ERROR gives connectErrno
    Never,         // the handshake never finishes
    Self,          // accepted, but the socket met itself
  };

  explicit FakeBoard(const FakeClock& clock) : clock_(&clock) {}

  // --- what the board does (the test may change it at any time) ---
  Connect onConnect = Connect::Accept;
  // When not empty: the modes of the connects in turn, round and round
  // (onConnect is then not used).
  std::vector<Connect> connectTurns;
  int connectErrno = ECONNREFUSED;
  // A connect the board accepts finishes this long after it began.
  int connectMs = 0;
  std::function<Answer(const std::string& command)> answer = Answer::ok;
  int sendErrno = 0;  // != 0: every send fails with it
  // Local ports this host will not give a socket (bind fails with EADDRINUSE).
  std::vector<std::uint16_t> takenPorts;
  // How a host-name lookup ends; Unexpected: the test wants none.
  enum class LookUp { Unexpected, Found, NotFound, Never };
  LookUp onLookUp = LookUp::Unexpected;
  static constexpr in_addr_t foundAddress = 0x7F000001;  // 127.0.0.1, host order

  // --- what it saw ---
  std::vector<Nanoseconds> connectsAt;       // each connect() call, on the fake clock
  std::vector<std::string> commands;         // every whole command, in order
  std::vector<Nanoseconds> commandsAt;       // when each came, on the fake clock
  std::vector<std::pair<int, int>> options;  // every setsockopt: level, name
  int sends = 0;                             // send() calls
  int closes = 0;                            // close() calls
  int aborts = 0;                            // of them, closes with a linger time of 0
  std::vector<std::uint16_t> bound;          // every bind's port, in order
  std::vector<std::uint16_t> connectedFrom;  // the local port of each connect() call
  int lookUps = 0;                           // startLookUp() calls
  std::size_t mostOpen = 0;                  // sockets open at once, at most
  std::size_t openSockets() const { return sockets_.size(); }

  // Bytes the board sends now, on each open connection.
  void sendToLink(const std::string& bytes);
  // Hands the link the later pieces whose time has come; gives when the next
  // one is due, if any.
  std::optional<Nanoseconds> deliverDue();
  // What a poll for `events` on the socket would report now.
  short readiness(int fd, short events) const;

  int socket(int domain, int type, int protocol) override;
  int bind(int fd, const sockaddr* address, socklen_t length) override;
  int connect(int fd, const sockaddr* address, socklen_t length) override;
  int poll(pollfd* fds, nfds_t count, int timeoutMs) override;
  ssize_t send(int fd, const void* bytes, std::size_t length, int flags) override;
  ssize_t recv(int fd, void* bytes, std::size_t length, int flags) override;
  int setsockopt(int fd, int level, int name, const void* value, socklen_t length) override;
  int getsockopt(int fd, int level, int name, void* value, socklen_t* length) override;
  int getsockname(int fd, sockaddr* address, socklen_t* length) override;
  int getpeername(int fd, sockaddr* address, socklen_t* length) override;
  int close(int fd) override;
  int startLookUp(const std::string& name, int socketType) override;
  bool takeLookUp(int fd, in_addr& found) override;

 private:
  struct Socket {
    bool finishes = true;  // the connect comes to an end
    Nanoseconds finishesAt = 0;
    int soError = 0;
    bool self = false;
    std::string fromLink;  // bytes of a command not yet whole
    std::string toLink;
    std::vector<std::pair<Nanoseconds, std::string>> later;  // due at, on the fake clock
    int recvErrno = 0;
    bool ended = false;
    std::uint16_t localPort = 0;  // 0: not bound (then 40000 + its number)
    bool lingerZero = false;
    bool isLookUp = false;  // the answer socket of a host-name lookup
    LookUp lookUp = LookUp::Unexpected;
  };
  Socket* find(int fd);
  const Socket* find(int fd) const;
  void fillAddress(sockaddr* address, socklen_t* length, std::uint16_t port) const;
  static std::uint16_t localPortOf(int fd, const Socket& s);

  const FakeClock* clock_;
  std::map<int, Socket> sockets_;
  int nextFd_ = 100;
};

// The loop a program would run around the link, over the fake board and
// clock: a socket the board has made ready goes to the link at once;
// otherwise the clock jumps to the link's deadline and the link is told.
class FakeLoop {
 public:
  FakeLoop(BoardLink& link, FakeBoard& board, FakeClock& clock)
      : link_(&link), board_(&board), clock_(&clock) {}

  int advances = 0;  // calls of BoardLink::advance

  // One turn; false when nothing comes before `until` (the link is idle, or
  // its next deadline is at or after `until`).
  bool turn(Nanoseconds until);
  // Turns until `until`; the clock then stands there.
  void runUntil(Nanoseconds until);
  void runForMs(int ms) { runUntil(clock_->now() + Nanoseconds{ms} * nsPerMs); }
  // Starts the action and turns until it has ended.
  const ActionOutcome& run(LinkAction action);

 private:
  BoardLink* link_;
  FakeBoard* board_;
  FakeClock* clock_;
};

// The link's reports, kept.
struct RecordingObserver final : LinkObserver {
  struct Report {
    LinkCause cause;
    int systemError;
    std::string command;  // lost(): the command in flight
  };
  std::vector<Report> connects;
  std::vector<Report> losses;
  std::vector<std::string> sentCommands;
  std::vector<bool> releases;  // released(): done or not
  int releaseTries = 0;
  const FakeClock* clock = nullptr;
  std::vector<Nanoseconds> releasedAt;  // released(true), when a clock is given

  void connected(LinkCause cause, int systemError) override {
    connects.push_back({cause, systemError, {}});
  }
  void sent(std::string_view command) override { sentCommands.emplace_back(command); }
  void lost(LinkCause cause, std::string_view command, int systemError) override {
    losses.push_back({cause, systemError, std::string(command)});
  }
  void releaseTry() override { ++releaseTries; }
  void released(bool done, LinkCause, int) override {
    releases.push_back(done);
    if (done && clock != nullptr) {
      releasedAt.push_back(clock->now());
    }
  }
};

}  // namespace tastomat::test

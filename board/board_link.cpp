// SPDX-License-Identifier: MIT
// BoardLink over SocketOps: bounded waits that keep calling the wait hook.
#include "board/board_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "board/monotonic.h"
#include "board/sleep_ms.h"
#include "board/wait_hook.h"

namespace tastomat {
namespace {

Nanoseconds deadlineAfter(int milliseconds) {
  return monotonicNow() + Nanoseconds{std::max(milliseconds, 0)} * nsPerMs;
}

// Milliseconds for one poll() of a wait: the time left, rounded up, at least 1
// and at most one slice. (A zero time-out is kept for looking without waiting.)
int pollSliceMs(Nanoseconds deadline) {
  const Nanoseconds left = deadline - monotonicNow();
  return static_cast<int>(
      std::clamp<Nanoseconds>((left + nsPerMs - 1) / nsPerMs, 1, waitHookSliceMs));
}

bool isRetry(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// A dotted IPv4 address is taken as it is (never looked up); anything else is
// looked up as a host name and its first IPv4 address is used.
std::optional<sockaddr_in> resolve(SocketOps& ops, const std::string& address, std::uint16_t port,
                                   int socketType) {
  if (address.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) == 1) {
    return target;
  }
  if (!ops.lookUp(address, socketType, target.sin_addr)) {
    return std::nullopt;
  }
  return target;
}

bool setBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    return false;
  }
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, wanted) == 0;
}

// Waits until fd is ready for events or the deadline passes, pumping the wait
// hook between slices. The poll's revents, or 0 at the deadline, -1 on error.
int awaitReady(SocketOps& ops, int fd, short events, Nanoseconds deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ops.poll(&entry, 1, pollSliceMs(deadline));
    if (ready > 0) {
      return entry.revents;
    }
    if (ready < 0 && errno != EINTR) {
      return -1;
    }
    if (monotonicNow() >= deadline) {
      return 0;
    }
    runWaitHook();
  }
}

// Waits for a non-blocking connect to finish within its time-out.
bool awaitConnect(SocketOps& ops, int fd, int connectTimeoutMs) {
  if (awaitReady(ops, fd, POLLOUT, deadlineAfter(connectTimeoutMs)) <= 0) {
    return false;
  }
  int error = 0;
  socklen_t length = sizeof error;
  return ops.getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Commands go out at once (no Nagle delay: each is a few bytes whose moment on
// the wire matters to the millisecond), and keep-alive probes an idle board.
// Should one of these fail, the connection still works, only less well.
void tune(SocketOps& ops, int fd) {
  const int on = 1;
  ops.setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ops.setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ops.setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepAliveIdleS, sizeof keepAliveIdleS);
  ops.setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepAliveIntervalS, sizeof keepAliveIntervalS);
  ops.setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepAliveCount, sizeof keepAliveCount);
}

}  // namespace

BoardConnection::BoardConnection(BoardConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), ops_(other.ops_) {}

BoardConnection& BoardConnection::operator=(BoardConnection&& other) noexcept {
  if (this != &other) {
    close();
    socket_ = std::exchange(other.socket_, -1);
    ops_ = other.ops_;
  }
  return *this;
}

void BoardConnection::close() {
  if (socket_ >= 0 && ops_ != nullptr) {
    ops_->close(socket_);
  }
  socket_ = -1;
}

bool startNetwork() {
  return true;
}

BoardLink::BoardLink(LinkSettings settings, SocketOps& ops)
    : settings_(std::move(settings)), ops_(&ops) {}

bool BoardLink::probe() {
  const int fd = ops_->socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  const bool ok = resolve(*ops_, settings_.address, settings_.port, SOCK_DGRAM).has_value() &&
                  setBlocking(fd, false);
  // Nothing uses the probe socket afterwards, so it is not kept open.
  ops_->close(fd);
  return ok;
}

bool BoardLink::connect() {
  connection_.close();
  const int fd = ops_->socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    return false;
  }
  BoardConnection opening(fd, *ops_);
  const auto target = resolve(*ops_, settings_.address, settings_.port, SOCK_STREAM);
  if (!target) {
    return false;
  }
  if (ops_->connect(fd, reinterpret_cast<const sockaddr*>(&*target), sizeof *target) != 0) {
    if ((errno != EINPROGRESS && errno != EINTR) ||
        !awaitConnect(*ops_, fd, settings_.connectTimeoutMs)) {
      return false;
    }
  }
  // Blocking again: every wait polls first, and every call says MSG_DONTWAIT.
  if (!setBlocking(fd, true)) {
    return false;
  }
  tune(*ops_, fd);
  connection_ = std::move(opening);
  return true;
}

std::optional<std::string> BoardLink::exchange(std::string_view command, int replyDelayMs) {
  if (!connection_.isOpen()) {
    return std::nullopt;
  }
  if (!discardLeftovers() || !sendWhole(command)) {
    lose();
    return std::nullopt;
  }
  if (replyDelayMs >= 0) {
    sleepMs(replyDelayMs);
  }
  auto reply = receiveReply();
  if (!reply) {
    lose();
  }
  return reply;
}

bool BoardLink::perform(const std::function<bool()>& attempt) {
  if (connection_.isOpen() && attempt()) {
    return true;
  }
  return connect() && attempt();
}

// Looks without waiting (a zero poll time-out): whatever is readable now came
// before this command was sent, so it cannot be its reply. A board that keeps
// flooding the line (more than any late reply could hold) is taken as lost.
bool BoardLink::discardLeftovers() {
  constexpr int mostRounds = 256;  // 128 KiB
  const int fd = connection_.socket();
  std::array<char, 512> scratch{};
  for (int round = 0; round < mostRounds; ++round) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ops_->poll(&entry, 1, 0);
    if (ready == 0) {
      return true;
    }
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    const ssize_t received = ops_->recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
    if (received == 0) {
      return false;  // the board ended the stream
    }
    if (received < 0 && !isRetry(errno)) {
      return false;  // reset, or keep-alive found the board gone
    }
    if (received < 0 && errno != EINTR) {
      return true;  // readable, yet nothing to take: nothing is waiting
    }
  }
  return false;
}

bool BoardLink::sendWhole(std::string_view command) {
  const int fd = connection_.socket();
  const Nanoseconds deadline = deadlineAfter(settings_.replyTimeoutMs);
  while (!command.empty()) {
    const ssize_t sent =
        ops_->send(fd, command.data(), command.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      command.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && !isRetry(errno)) {
      return false;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    // The send buffer is full: wait until there is room, but not for ever.
    if (monotonicNow() >= deadline) {
      return false;
    }
    runWaitHook();
    const int revents = awaitReady(*ops_, fd, POLLOUT, deadline);
    if (revents <= 0 || (revents & (POLLERR | POLLNVAL)) != 0) {
      return false;
    }
  }
  return true;
}

// A reply runs to its line end. The first piece is waited for up to the reply
// time-out; a piece without a line end is followed by whatever comes within the
// piece gap of the last byte, so a reply the board sends in pieces is read whole
// rather than cut short and its tail left for the next command. A reply that
// ends in a line end costs no extra wait.
std::optional<std::string> BoardLink::receiveReply() {
  const int fd = connection_.socket();
  const Nanoseconds replyDeadline = deadlineAfter(settings_.replyTimeoutMs);
  Nanoseconds deadline = replyDeadline;  // for the first piece; then the gap after the last
  std::size_t filled = 0;
  while (filled < area_.size()) {
    const int revents = awaitReady(*ops_, fd, POLLIN, deadline);
    if (revents < 0 || (revents & POLLNVAL) != 0) {
      return std::nullopt;  // the wait failed
    }
    if (revents > 0) {
      const ssize_t received =
          ops_->recv(fd, area_.data() + filled, area_.size() - filled, MSG_DONTWAIT);
      if (received > 0) {
        const auto piece =
            std::string_view(area_.data() + filled, static_cast<std::size_t>(received));
        filled += piece.size();
        if (piece.find('\n') != std::string_view::npos) {
          break;
        }
        deadline = std::min(replyDeadline, deadlineAfter(settings_.replyPieceGapMs));
        continue;
      }
      // End of stream or an error, even after a first piece: the link is
      // lost, and half a reply is no reply. A spurious wake-up received
      // nothing yet: keep waiting.
      if (received == 0 || !isRetry(errno)) {
        return std::nullopt;
      }
    }
    if (monotonicNow() >= deadline) {
      if (filled == 0) {
        return std::nullopt;  // no reply within the time-out
      }
      break;  // the board has paused: a reply without a line end
    }
  }
  return std::string(area_.data(), filled);
}

void BoardLink::lose() {
  connection_.close();
}

}  // namespace tastomat

// SPDX-License-Identifier: MIT
// BoardLink over SocketOps: bounded waits that keep calling the wait hook.
#include "board/board_link.h"

#include <netinet/in.h>

#include <cerrno>
#include <utility>

#include "board/link_socket.h"
#include "board/monotonic.h"
#include "board/release_try.h"
#include "board/sleep_ms.h"
#include "board/wait_hook.h"

namespace tastomat {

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

BoardLink::BoardLink(LinkSettings settings, SocketOps& ops)
    : settings_(std::move(settings)), ops_(&ops) {}

BoardLink::BoardLink(BoardLink&&) noexcept = default;
BoardLink& BoardLink::operator=(BoardLink&&) noexcept = default;
BoardLink::~BoardLink() = default;

void BoardLink::close() {
  releaseTry_.reset();
  connection_.close();
  renewBeforeNext_ = false;
}

void BoardLink::sleep(int milliseconds) const {
  sleepMs(milliseconds, hook_);
}

LinkObserver& BoardLink::report() const {
  static LinkObserver nobody;  // reports nobody asked for go nowhere
  return observer_ != nullptr ? *observer_ : nobody;
}

void BoardLink::assumeKeyOutputsUnknown() {
  shadow_.keyOutputsUnknown();
  releaseDue_ = true;
}

// Makes a non-blocking stream socket and starts its connect: the fd while the
// connect is on its way (or done), none with lastCause_ set.
std::optional<int> BoardLink::openSocket() {
  const int fd = ops_->socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    fail(LinkCause::SocketFailed);
    return std::nullopt;
  }
  const auto target = resolve(*ops_, settings_.address, settings_.port, SOCK_STREAM);
  if (!target) {
    ops_->close(fd);
    fail(LinkCause::NotResolved);
    return std::nullopt;
  }
  if (ops_->connect(fd, reinterpret_cast<const sockaddr*>(&*target), sizeof *target) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    fail(connectCause(errno));
    ops_->close(fd);
    return std::nullopt;
  }
  return fd;
}

// A connected socket becomes the link's connection: blocking again (every wait
// polls first, and every call says MSG_DONTWAIT), tuned.
bool BoardLink::finishConnect(int fd) {
  BoardConnection opened(fd, *ops_);
  if (!setBlocking(fd, true)) {
    fail(LinkCause::SocketFailed);
    return false;
  }
  tune(*ops_, fd);
  connection_ = std::move(opened);
  renewBeforeNext_ = false;
  return true;
}

bool BoardLink::connect() {
  close();
  accepted_ = false;
  const auto fd = openSocket();
  if (!fd) {
    report().connected(lastCause_);
    return false;
  }
  BoardConnection opening(*fd, *ops_);
  const int ready =
      awaitReady(*ops_, hook_, *fd, POLLOUT, deadlineAfter(settings_.connectTimeoutMs));
  const LinkCause cause = ready < 0    ? LinkCause::WaitFailed
                          : ready == 0 ? LinkCause::TimedOut
                                       : connectOutcome(*ops_, *fd);
  if (cause != LinkCause::None) {
    fail(cause);
    report().connected(cause);
    return false;
  }
  const int connected = opening.release();
  if (!finishConnect(connected)) {
    report().connected(lastCause_);
    return false;
  }
  lastCause_ = LinkCause::None;
  accepted_ = true;
  report().connected(LinkCause::None);
  return !releaseDue_ || releaseOnConnection();
}

// The release commands go out first on a new connection; each must be answered.
bool BoardLink::releaseOnConnection() {
  for (const std::string& command : shadow_.releaseCommands()) {
    if (!exchange(command)) {
      report().released(false, lastCause_);
      return false;
    }
  }
  releaseDone();
  return true;
}

std::optional<std::string> BoardLink::exchange(std::string_view command,
                                               std::optional<int> replyDelayMs) {
  lastWentOut_ = false;
  if (renewBeforeNext_) {
    // A reply that stopped short of its line end may still be on its way: it
    // must not meet the next command on this connection.
    report().lost(LinkCause::Renewed, command);
    if (!connect()) {
      lose(lastCause_, command);
      return std::nullopt;
    }
  }
  if (!connection_.isOpen()) {
    return std::nullopt;
  }
  if (!discardLeftovers()) {
    lose(lastCause_, command);
    return std::nullopt;
  }
  if (!sendWhole(command)) {
    lose(lastCause_, command);
    return std::nullopt;
  }
  lastWentOut_ = true;
  shadow_.sent(command);
  report().sent(command);
  if (replyDelayMs) {
    sleepMs(*replyDelayMs, hook_);
  }
  auto reply = receiveReply();
  if (!reply) {
    lose(lastCause_, command);
    return std::nullopt;
  }
  shadow_.answered(command);
  lastCause_ = LinkCause::None;
  report().replied(command, *reply);
  return reply;
}

bool BoardLink::perform(const std::function<bool()>& attempt) {
  bool interrupted = false;
  if (connection_.isOpen()) {
    if (attempt()) {
      return true;
    }
    interrupted = true;
  }
  if (mayRetry_ && !mayRetry_()) {
    return false;
  }
  if (!connect()) {
    return false;
  }
  if (interrupted) {
    report().redo();
  }
  return attempt();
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
      fail(LinkCause::WaitFailed);
      return false;
    }
    const ssize_t received = ops_->recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
    if (received == 0) {
      fail(LinkCause::Ended);
      return false;
    }
    if (received < 0 && !isRetry(errno)) {
      fail(LinkCause::Reset);  // reset, or keep-alive found the board gone
      return false;
    }
    if (received < 0 && errno != EINTR) {
      return true;  // readable, yet nothing to take: nothing is waiting
    }
  }
  fail(LinkCause::Flooded);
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
      fail(streamCause(errno));
      return false;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    // The send buffer is full: wait until there is room, but not for ever.
    if (monotonicNow() >= deadline) {
      fail(LinkCause::SendFailed);
      return false;
    }
    runWaitHook(hook_);
    const int revents = awaitReady(*ops_, hook_, fd, POLLOUT, deadline);
    if (revents <= 0 || (revents & (POLLERR | POLLNVAL)) != 0) {
      fail(revents < 0 ? LinkCause::WaitFailed : LinkCause::SendFailed);
      return false;
    }
  }
  return true;
}

// A reply runs to its line end, however its pieces are spaced, as long as each
// comes within the reply time-out of the command or of the piece before. A
// reply that ends in a line end costs no extra wait. One still without its
// line end at the time-out is used, and the connection is renewed before the
// next command, so its rest can never be read as another command's reply.
std::optional<std::string> BoardLink::receiveReply() {
  const int fd = connection_.socket();
  Nanoseconds deadline = deadlineAfter(settings_.replyTimeoutMs);
  std::size_t filled = 0;
  while (filled < area_.size()) {
    const int revents = awaitReady(*ops_, hook_, fd, POLLIN, deadline);
    if (revents < 0 || (revents & POLLNVAL) != 0) {
      fail(LinkCause::WaitFailed);
      return std::nullopt;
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
        deadline = deadlineAfter(settings_.replyTimeoutMs);
        continue;
      }
      // End of stream or an error, even after a first piece: the link is
      // lost, and half a reply is no reply. A spurious wake-up received
      // nothing yet: keep waiting.
      if (received == 0) {
        fail(LinkCause::Ended);
        return std::nullopt;
      }
      if (!isRetry(errno)) {
        fail(LinkCause::Reset);
        return std::nullopt;
      }
    }
    if (monotonicNow() >= deadline) {
      if (filled == 0) {
        fail(LinkCause::NoReply);
        return std::nullopt;
      }
      renewBeforeNext_ = true;  // a reply without its line end
      break;
    }
  }
  return std::string(area_.data(), filled);
}

void BoardLink::lose(LinkCause cause, std::string_view command) {
  const bool wasOpen = connection_.isOpen();
  close();
  lastCause_ = cause == LinkCause::None ? LinkCause::ConnectFailed : cause;
  if (shadow_.anyKeyOutputMayBeOn() && !releaseDue_) {
    releaseDue_ = true;
    scheduleReleaseTry(false);
  }
  if (wasOpen) {
    report().lost(lastCause_, command);
  }
}

}  // namespace tastomat

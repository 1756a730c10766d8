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
#include <vector>

#include "board/commands.h"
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
int awaitReady(SocketOps& ops, WaitHook* hook, int fd, short events, Nanoseconds deadline) {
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
    runWaitHook(hook);
  }
}

// The one place where socket errors become causes.
LinkCause connectCause(int error) {
  switch (error) {
    case ECONNREFUSED:
      return LinkCause::Refused;
    case ETIMEDOUT:
      return LinkCause::TimedOut;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
      return LinkCause::Unreachable;
    default:
      return LinkCause::ConnectFailed;
  }
}

LinkCause streamCause(int error) {
  return error == ECONNRESET || error == EPIPE ? LinkCause::Reset : LinkCause::SendFailed;
}

// The outcome of a non-blocking connect that poll says has finished.
LinkCause connectOutcome(SocketOps& ops, int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (ops.getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return LinkCause::ConnectFailed;
  }
  return error == 0 ? LinkCause::None : connectCause(error);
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

const char* causeName(LinkCause cause) {
  switch (cause) {
    case LinkCause::None:
      return "none";
    case LinkCause::NotResolved:
      return "address not resolved";
    case LinkCause::Refused:
      return "connection refused";
    case LinkCause::TimedOut:
      return "connect timed out";
    case LinkCause::Unreachable:
      return "board unreachable";
    case LinkCause::ConnectFailed:
      return "connect failed";
    case LinkCause::SocketFailed:
      return "no socket";
    case LinkCause::Ended:
      return "ended by the board";
    case LinkCause::Reset:
      return "reset by the board";
    case LinkCause::NoReply:
      return "no reply within the time-out";
    case LinkCause::SendFailed:
      return "send failed";
    case LinkCause::Flooded:
      return "flooded with unasked bytes";
    case LinkCause::WaitFailed:
      return "wait failed";
    case LinkCause::Renewed:
      return "reply without line end, connection renewed";
  }
  return "unknown";
}

// A background release: its own socket until the release is answered, then the
// link's connection.
struct BoardLink::ReleaseTry {
  enum class Stage { Connecting, Sending, Replying };
  BoardConnection socket;
  Stage stage = Stage::Connecting;
  Nanoseconds deadline = 0;
  std::vector<std::string> commands;
  std::size_t next = 0;
  std::string reply;
};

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
    if (observer_ != nullptr) {
      observer_->connected(lastCause_);
    }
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
    if (observer_ != nullptr) {
      observer_->connected(cause);
    }
    return false;
  }
  const int connected = opening.release();
  if (!finishConnect(connected)) {
    if (observer_ != nullptr) {
      observer_->connected(lastCause_);
    }
    return false;
  }
  lastCause_ = LinkCause::None;
  accepted_ = true;
  if (observer_ != nullptr) {
    observer_->connected(LinkCause::None);
  }
  return !releaseDue_ || releaseOnConnection();
}

// The release commands go out first on a new connection; each must be answered.
bool BoardLink::releaseOnConnection() {
  for (const std::string& command : shadow_.releaseCommands()) {
    if (!exchange(command)) {
      if (observer_ != nullptr) {
        observer_->released(false, lastCause_);
      }
      return false;
    }
  }
  releaseDue_ = false;
  releaseRetryMs_ = 0;
  if (observer_ != nullptr) {
    observer_->released(true, LinkCause::None);
  }
  return true;
}

std::optional<std::string> BoardLink::exchange(std::string_view command,
                                               std::optional<int> replyDelayMs) {
  lastWentOut_ = false;
  if (renewBeforeNext_) {
    // A reply that stopped short of its line end may still be on its way: it
    // must not meet the next command on this connection.
    if (observer_ != nullptr) {
      observer_->lost(LinkCause::Renewed, command);
    }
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
  shadow_.sent(std::string(command));
  if (observer_ != nullptr) {
    observer_->sent(command);
  }
  if (replyDelayMs) {
    sleepMs(*replyDelayMs, hook_);
  }
  auto reply = receiveReply();
  if (!reply) {
    lose(lastCause_, command);
    return std::nullopt;
  }
  shadow_.answered(std::string(command));
  lastCause_ = LinkCause::None;
  if (observer_ != nullptr) {
    observer_->replied(command, *reply);
  }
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
  if (interrupted && observer_ != nullptr) {
    observer_->redo();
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
  if (wasOpen && observer_ != nullptr) {
    observer_->lost(lastCause_, command);
  }
}

// --- the release that runs on its own ---------------------------------------------

void BoardLink::scheduleReleaseTry(bool failedTry) {
  if (!failedTry) {
    releaseRetryMs_ = settings_.releaseFirstRetryMs;
    nextReleaseTryNs_ = deadlineAfter(releaseRetryMs_);
    return;
  }
  // Counted from the start of the try that failed, so a slow try does not
  // stretch the spacing.
  releaseRetryMs_ = std::min(releaseRetryMs_ * 2, settings_.releaseLongestRetryMs);
  nextReleaseTryNs_ += Nanoseconds{releaseRetryMs_} * nsPerMs;
}

int BoardLink::releaseWaitMs(int longestMs) const {
  if (!releaseDue_ || connection_.isOpen()) {
    return longestMs;
  }
  if (releaseTry_) {
    return std::min(longestMs, waitHookSliceMs);
  }
  const Nanoseconds left = nextReleaseTryNs_ - monotonicNow();
  return static_cast<int>(std::clamp<Nanoseconds>((left + nsPerMs - 1) / nsPerMs, 0, longestMs));
}

void BoardLink::endReleaseTry() {
  releaseTry_.reset();
  scheduleReleaseTry(true);
}

void BoardLink::releaseStep() {
  if (!releaseDue_ || connection_.isOpen()) {
    releaseTry_.reset();
    return;
  }
  if (!releaseTry_) {
    if (monotonicNow() < nextReleaseTryNs_) {
      return;
    }
    if (observer_ != nullptr) {
      observer_->releaseTry();
    }
    const auto fd = openSocket();
    if (!fd) {
      if (observer_ != nullptr) {
        observer_->connected(lastCause_);
      }
      endReleaseTry();
      return;
    }
    releaseTry_ = std::make_unique<ReleaseTry>();
    releaseTry_->socket = BoardConnection(*fd, *ops_);
    releaseTry_->deadline = deadlineAfter(settings_.connectTimeoutMs);
    releaseTry_->commands = shadow_.releaseCommands();
  }
  ReleaseTry& t = *releaseTry_;
  const int fd = t.socket.socket();
  const auto failTry = [this, &t](LinkCause cause) {
    lastCause_ = cause;
    if (observer_ != nullptr) {
      if (t.stage == ReleaseTry::Stage::Replying) {
        observer_->lost(cause, t.commands[t.next]);
      }
      observer_->released(false, cause);
    }
    endReleaseTry();
  };
  if (t.stage == ReleaseTry::Stage::Connecting) {
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ops_->poll(&entry, 1, 0);
    if (ready == 0) {
      if (monotonicNow() >= t.deadline) {
        lastCause_ = LinkCause::TimedOut;
        if (observer_ != nullptr) {
          observer_->connected(LinkCause::TimedOut);
        }
        endReleaseTry();
      }
      return;
    }
    const LinkCause cause = ready < 0 ? LinkCause::WaitFailed : connectOutcome(*ops_, fd);
    if (observer_ != nullptr) {
      observer_->connected(cause);
    }
    if (cause != LinkCause::None) {
      lastCause_ = cause;
      endReleaseTry();
      return;
    }
    tune(*ops_, fd);
    t.stage = ReleaseTry::Stage::Sending;
  }
  if (t.stage == ReleaseTry::Stage::Sending) {
    if (t.next == t.commands.size()) {
      // Everything answered: the connection is the link's from now on.
      const int connected = t.socket.release();
      releaseTry_.reset();
      releaseDue_ = false;
      releaseRetryMs_ = 0;
      lastCause_ = LinkCause::None;
      if (observer_ != nullptr) {
        observer_->released(true, LinkCause::None);
      }
      if (!finishConnect(connected)) {
        lose(lastCause_, {});
      }
      return;
    }
    const std::string& command = t.commands[t.next];
    // A new connection's send buffer is empty: 16 bytes go out in one call.
    const ssize_t sent =
        ops_->send(fd, command.data(), command.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(command.size())) {
      failTry(sent < 0 ? streamCause(errno) : LinkCause::SendFailed);
      return;
    }
    if (observer_ != nullptr) {
      observer_->sent(command);
    }
    t.reply.clear();
    t.deadline = deadlineAfter(settings_.replyTimeoutMs);
    t.stage = ReleaseTry::Stage::Replying;
  }
  // Replying: take what has come, without waiting.
  std::array<char, replyAreaSize> piece{};
  const ssize_t received = ops_->recv(fd, piece.data(), piece.size(), MSG_DONTWAIT);
  if (received == 0) {
    failTry(LinkCause::Ended);
    return;
  }
  if (received < 0 && !isRetry(errno)) {
    failTry(LinkCause::Reset);
    return;
  }
  if (received > 0) {
    t.reply.append(piece.data(), static_cast<std::size_t>(received));
    t.deadline = deadlineAfter(settings_.replyTimeoutMs);
  }
  const bool whole = t.reply.find('\n') != std::string::npos || t.reply.size() >= replyAreaSize;
  if (!whole && monotonicNow() < t.deadline) {
    return;
  }
  if (t.reply.empty()) {
    failTry(LinkCause::NoReply);
    return;
  }
  if (observer_ != nullptr) {
    observer_->replied(t.commands[t.next], t.reply);
  }
  shadow_.answered(t.commands[t.next]);
  ++t.next;
  t.stage = ReleaseTry::Stage::Sending;
  if (!whole) {
    failTry(LinkCause::Renewed);  // its rest may still come: start afresh
  }
}

}  // namespace tastomat

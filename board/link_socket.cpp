// SPDX-License-Identifier: MIT
// The board link's socket steps: resolving, bounded waits, causes, tuning.
#include "board/link_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>

namespace tastomat {
namespace {

// Milliseconds for one poll() of a wait: the time left, rounded up, at least 1
// and at most one slice. (A zero time-out is kept for looking without waiting.)
int pollSliceMs(Nanoseconds deadline) {
  return static_cast<int>(std::clamp<Nanoseconds>(msUntil(deadline), 1, waitHookSliceMs));
}

}  // namespace

Nanoseconds deadlineAfter(int milliseconds) {
  return monotonicNow() + Nanoseconds{std::max(milliseconds, 0)} * nsPerMs;
}

Nanoseconds msUntil(Nanoseconds deadline) {
  const Nanoseconds left = deadline - monotonicNow();
  return (left + nsPerMs - 1) / nsPerMs;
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

}  // namespace tastomat

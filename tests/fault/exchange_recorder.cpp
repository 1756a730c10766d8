// SPDX-License-Identifier: MIT
// Records what went over the board link, through the socket calls the link takes.
#include "tests/fault/exchange_recorder.h"

#include <cerrno>
#include <utility>

#include "board/commands.h"
#include "tests/support/boardsim_process.h"

namespace tastomat::fault {

int RecordingSocketOps::socket(int domain, int type, int protocol) {
  const int fd = SocketOps::socket(domain, type, protocol);
  if (fd >= 0 && (type & SOCK_STREAM) != 0) {
    streamFd_ = fd;
    connections.push_back({monotonicUsecNow(), {}, false});
  }
  return fd;
}

int RecordingSocketOps::poll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (count == 1 && fds[0].fd == streamFd_ && (fds[0].events & POLLIN) != 0) {
    lookingForLeftovers_ = timeoutMs == 0;
    if (lookingForLeftovers_ && awaitingReply_) {
      endRead(std::nullopt);  // never happens: a read ends with a reply or a close
    }
  }
  return SocketOps::poll(fds, count, timeoutMs);
}

ssize_t RecordingSocketOps::send(int fd, const void* bytes, std::size_t length, int flags) {
  ++sends;
  if (fullEveryOther && sends % 2 == 1) {
    errno = EAGAIN;
    return -1;
  }
  if (maxSendBytes > 0 && length > static_cast<std::size_t>(maxSendBytes)) {
    length = static_cast<std::size_t>(maxSendBytes);
  }
  const ssize_t sent = SocketOps::send(fd, bytes, length, flags);
  if (sent > 0 && fd == streamFd_ && !connections.empty()) {
    connections.back().used = true;
    pending_.append(static_cast<const char*>(bytes), static_cast<std::size_t>(sent));
    if (pending_.ends_with(CommandTerminator)) {
      Exchange exchange;
      exchange.command = std::exchange(pending_, std::string());
      exchange.connection = static_cast<int>(connections.size()) - 1;
      exchange.readStartUsec = monotonicUsecNow();
      exchanges.push_back(std::move(exchange));
      awaitingReply_ = true;
    }
  }
  return sent;
}

ssize_t RecordingSocketOps::recv(int fd, void* bytes, std::size_t length, int flags) {
  const ssize_t received = SocketOps::recv(fd, bytes, length, flags);
  if (fd != streamFd_ || connections.empty()) {
    return received;
  }
  if (received >= 0) {
    connections.back().used = true;
  }
  if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) {
    ++endsOfStream;
  }
  if (received > 0) {
    connections.back().received.append(static_cast<const char*>(bytes),
                                       static_cast<std::size_t>(received));
  }
  if (awaitingReply_ && !lookingForLeftovers_) {
    if (received > 0) {
      endRead(std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(received)));
    } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
      endRead(std::nullopt);
    }
  }
  return received;
}

int RecordingSocketOps::close(int fd) {
  if (fd == streamFd_) {
    if (awaitingReply_) {
      endRead(std::nullopt);  // the time-out, or the wait failed
    }
    if (!pending_.empty()) {
      halfCommands.push_back(std::exchange(pending_, std::string()));
    }
    streamFd_ = -1;
  }
  return SocketOps::close(fd);
}

void RecordingSocketOps::endRead(std::optional<std::string> reply) {
  Exchange& exchange = exchanges.back();
  exchange.reply = std::move(reply);
  exchange.readEndUsec = monotonicUsecNow();
  awaitingReply_ = false;
}

}  // namespace tastomat::fault

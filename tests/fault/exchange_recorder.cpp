// SPDX-License-Identifier: MIT
// Records what went over the board link, through the socket calls the link takes.
#include "tests/fault/exchange_recorder.h"

#include <cerrno>
#include <utility>

#include "board/board_link.h"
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
  const bool readWait = count == 1 && fds[0].fd == streamFd_ && (fds[0].events & POLLIN) != 0;
  if (readWait) {
    lookingForLeftovers_ = timeoutMs == 0;
    if (lookingForLeftovers_ && awaitingReply_) {
      endPiecedRead();  // the next command is on its way: the last reply has ended
    }
  }
  const int ready = SocketOps::poll(fds, count, timeoutMs);
  if (readWait && ready == 0 && awaitingReply_ && !lookingForLeftovers_) {
    lastQuietUsec_ = monotonicUsecNow();
  }
  return ready;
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
  if (sent < 0 && fd == streamFd_ && (errno == EPIPE || errno == ECONNRESET)) {
    ++endsOfStream;  // the board ended the stream before the command could go out
  }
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
      // A reply ends at its line end or when its area is full; one without a
      // line end ends when the link goes on without waiting for more.
      replyBytes_.append(static_cast<const char*>(bytes), static_cast<std::size_t>(received));
      if (replyBytes_.find('\n') != std::string::npos || replyBytes_.size() >= replyAreaSize) {
        endRead(replyBytes_);
      }
    } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
      endRead(std::nullopt);  // half a reply is no reply
    }
  }
  return received;
}

int RecordingSocketOps::close(int fd) {
  if (fd == streamFd_) {
    if (awaitingReply_) {
      endPiecedRead();  // a reply without a line end, or none: the time-out
    }
    if (!pending_.empty()) {
      halfCommands.push_back(std::exchange(pending_, std::string()));
    }
    streamFd_ = -1;
  }
  return SocketOps::close(fd);
}

void RecordingSocketOps::endRead(std::optional<std::string> reply, std::int64_t endUsec) {
  Exchange& exchange = exchanges.back();
  exchange.reply = std::move(reply);
  exchange.readEndUsec = endUsec != 0 ? endUsec : monotonicUsecNow();
  awaitingReply_ = false;
  replyBytes_.clear();
  lastQuietUsec_ = 0;
}

// The read took pieces that carried no line end and then met the quiet gap
// (its last empty wait is when it ended), or it took nothing: no reply.
void RecordingSocketOps::endPiecedRead() {
  if (replyBytes_.empty()) {
    endRead(std::nullopt);
  } else {
    endRead(replyBytes_, lastQuietUsec_);
  }
}

}  // namespace tastomat::fault

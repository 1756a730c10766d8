// SPDX-License-Identifier: MIT
// Records what went over the board link: the link's reports, and the bytes of its socket calls.
#include "tests/fault/exchange_recorder.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "board/commands.h"
#include "tests/support/boardsim_process.h"

namespace tastomat::test {

// Only Ended and Reset count here. Time-outs and other causes are left out.
long RecordingSocketOps::endsOfStream() const {
  return std::count_if(losses.begin(), losses.end(), [](LinkCause cause) {
    return cause == LinkCause::Ended || cause == LinkCause::Reset;
  });
}

int RecordingSocketOps::socket(int domain, int type, int protocol) {
  const int fd = SocketOps::socket(domain, type, protocol);
  // Only a stream socket becomes the watched connection. std::exchange hands the pending
  // release-try flag to this one connection and clears it at once.
  if (fd >= 0 && (type & SOCK_STREAM) != 0) {
    streamFd_ = fd;
    connections.push_back({monotonicUsecNow(), {}, false, std::exchange(nextIsReleaseTry_, false)});
  }
  return fd;
}

ssize_t RecordingSocketOps::send(int fd, const void* bytes, std::size_t length, int flags) {
  ++sends;
  // With fullEveryOther, the odd-numbered attempts (1st, 3rd, …) fail with EAGAIN before the real
  // send. The counter includes these failed attempts.
  if (fullEveryOther && sends % 2 == 1) {
    errno = EAGAIN;
    return -1;
  }
  // For example, maxSendBytes 3 cuts a 16-byte command to 3 bytes per call.
  if (maxSendBytes > 0 && length > static_cast<std::size_t>(maxSendBytes)) {
    length = static_cast<std::size_t>(maxSendBytes);
  }
  const ssize_t sent = SocketOps::send(fd, bytes, length, flags);
  if (sent > 0 && fd == streamFd_ && !connections.empty()) {
    connections.back().used = true;
    // The command's bytes gather in pending_ until they end in CommandTerminator, which means it
    // went out whole. Whatever is left at close is a half command.
    pending_.append(static_cast<const char*>(bytes), static_cast<std::size_t>(sent));
    if (pending_.ends_with(CommandTerminator)) {
      pending_.clear();
    }
  }
  return sent;
}

ssize_t RecordingSocketOps::recv(int fd, void* bytes, std::size_t length, int flags) {
  const ssize_t received = SocketOps::recv(fd, bytes, length, flags);
  // A read of 0 bytes (end of stream) still marks the connection used but adds nothing. A failed
  // read leaves it untouched.
  if (fd == streamFd_ && !connections.empty() && received >= 0) {
    connections.back().used = true;
    connections.back().received.append(static_cast<const char*>(bytes),
                                       static_cast<std::size_t>(received));
  }
  return received;
}

int RecordingSocketOps::close(int fd) {
  if (fd == streamFd_) {
    // Closing the stream saves an unfinished command into halfCommands. Sends and receives go
    // unrecorded until socket opens another stream.
    if (!pending_.empty()) {
      halfCommands.push_back(std::exchange(pending_, std::string()));
    }
    streamFd_ = -1;
  }
  return SocketOps::close(fd);
}

void RecordingSocketOps::sent(std::string_view command) {
  Exchange exchange;
  exchange.command = std::string(command);
  // The index is -1 when no stream socket has been opened yet.
  exchange.connection = static_cast<int>(connections.size()) - 1;
  exchange.releaseTry = !connections.empty() && connections.back().releaseTry;
  exchange.readStartUsec = monotonicUsecNow();
  exchanges.push_back(std::move(exchange));
  // The next replied or lost report closes this exchange. Any later reply for it is ignored.
  awaitingReply_ = true;
}

void RecordingSocketOps::replied(std::string_view /*command*/, std::string_view reply) {
  if (awaitingReply_) {
    exchanges.back().reply = std::string(reply);
    exchanges.back().readEndUsec = monotonicUsecNow();
    awaitingReply_ = false;
  }
}

void RecordingSocketOps::lost(LinkCause cause, std::string_view /*command*/, int /*systemError*/) {
  if (cause == LinkCause::Renewed) {
    return;  // a reply came, without its line end: nothing was lost
  }
  // Every loss except Renewed is listed, even with no command waiting. Only a waiting exchange
  // gets the end time and cause, and its reply stays empty.
  losses.push_back(cause);
  if (awaitingReply_) {
    exchanges.back().readEndUsec = monotonicUsecNow();
    exchanges.back().cause = cause;
    awaitingReply_ = false;
  }
}

}  // namespace tastomat::test

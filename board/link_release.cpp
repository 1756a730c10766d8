// SPDX-License-Identifier: MIT
// The board link's own release of key outputs left on: one step at a time, never blocking.
#include <array>
#include <memory>

#include "board/board_link.h"
#include "board/link_socket.h"
#include "board/release_try.h"

namespace tastomat {

void BoardLink::scheduleReleaseTry(bool failedTry) {
  // A fresh schedule waits releaseFirstRetryMs from now. Each failed try doubles the wait up to
  // releaseLongestRetryMs: a first wait of 250 ms with a longest of 2000 ms gives 500, 1000, 2000,
  // 2000 ms.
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
  // With no release due, or with the main connection open, the release imposes no shorter wait.
  if (!releaseDue_ || connection_.isOpen()) {
    return longestMs;
  }
  if (releaseTry_) {
    // While a try is in flight it is stepped without blocking, so the wait is cut into slices to
    // come back to it soon.
    return std::min(longestMs, waitHookSliceMs);
  }
  return static_cast<int>(std::clamp<Nanoseconds>(msUntil(nextReleaseTryNs_), 0, longestMs));
}

void BoardLink::endReleaseTry() {
  releaseTry_.reset();
  scheduleReleaseTry(true);
}

void BoardLink::releaseDone() {
  releaseDue_ = false;
  releaseRetryMs_ = 0;
  report().released(true, LinkCause::None);
}

void BoardLink::releaseStep() {
  // Any try still open is dropped once the main connection is open or no release is due.
  if (!releaseDue_ || connection_.isOpen()) {
    releaseTry_.reset();
    return;
  }
  if (!releaseTry_) {
    if (monotonicNow() < nextReleaseTryNs_) {
      return;
    }
    report().releaseTry();
    const auto fd = openSocket();
    if (!fd) {
      // A socket that cannot be made counts as a failed connect with the cause the link last
      // recorded.
      report().connected(lastCause_);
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
    fail(cause);
    // Only in Replying is a command on the wire, so only then is the link reported lost during it.
    if (t.stage == ReleaseTry::Stage::Replying) {
      report().lost(cause, t.commands[t.next]);
    }
    report().released(false, cause);
    endReleaseTry();
  };
  if (t.stage == ReleaseTry::Stage::Connecting) {
    pollfd entry{fd, POLLOUT, 0};
    // A timeout of 0 only asks whether the connect has finished; the step never blocks.
    const int ready = ops_->poll(&entry, 1, 0);
    if (ready == 0) {
      if (monotonicNow() >= t.deadline) {
        fail(LinkCause::TimedOut);
        report().connected(LinkCause::TimedOut);
        endReleaseTry();
      }
      return;
    }
    const LinkCause cause = ready < 0 ? LinkCause::WaitFailed : connectOutcome(*ops_, fd);
    report().connected(cause);
    if (cause != LinkCause::None) {
      fail(cause);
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
      lastCause_ = LinkCause::None;
      releaseDone();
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
    report().sent(command);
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
  // A retry error falls through with nothing received and leaves it to the deadline below.
  if (received < 0 && !isRetry(errno)) {
    failTry(LinkCause::Reset);
    return;
  }
  if (received > 0) {
    t.reply.append(piece.data(), static_cast<std::size_t>(received));
    // Each piece that arrives renews the reply deadline, so a slow but steady reply is not cut
    // off.
    t.deadline = deadlineAfter(settings_.replyTimeoutMs);
  }
  // A reply counts as whole at its first line end, or once it fills the reply area.
  const bool whole = t.reply.find('\n') != std::string::npos || t.reply.size() >= replyAreaSize;
  if (!whole && monotonicNow() < t.deadline) {
    return;
  }
  if (t.reply.empty()) {
    failTry(LinkCause::NoReply);
    return;
  }
  report().replied(t.commands[t.next], t.reply);
  // The command counts as answered even without a line end. next and the stage move on first, so
  // the Renewed failure below reports no lost command.
  shadow_.answered(t.commands[t.next]);
  ++t.next;
  t.stage = ReleaseTry::Stage::Sending;
  if (!whole) {
    failTry(LinkCause::Renewed);  // its rest may still come: start afresh
  }
}

}  // namespace tastomat

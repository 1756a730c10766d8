// SPDX-License-Identifier: MIT
// BoardLink: connect, exchange, pause, reconnect and release as one machine that never blocks.
#include "board/board_link.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "board/link_socket.h"
#include "board/reply_check.h"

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

void BoardConnection::abort() {
  if (socket_ >= 0 && ops_ != nullptr) {
    abortSocket(*ops_, socket_);
  }
  socket_ = -1;
}

BoardLink::BoardLink(LinkSettings settings, SocketOps& ops, const LinkClock& clock)
    : settings_(std::move(settings)), ops_(&ops), clock_(&clock) {}

BoardLink::BoardLink(BoardLink&&) noexcept = default;
BoardLink& BoardLink::operator=(BoardLink&&) noexcept = default;
BoardLink::~BoardLink() = default;

LinkObserver& BoardLink::report() const {
  static LinkObserver nobody;  // reports nobody asked for go nowhere
  return observer_ != nullptr ? *observer_ : nobody;
}

void BoardLink::setDeadlineAfter(int milliseconds) {
  deadline_ = clock_->now() + Nanoseconds{std::max(milliseconds, 0)} * nsPerMs;
}

const std::string& BoardLink::commandInFlight() const {
  static const std::string none;
  return run_ && run_->at < run_->queue.size() ? run_->queue[run_->at].step.command : none;
}

void BoardLink::assumeKeyOutputsUnknown() {
  shadow_.keyOutputsUnknown();
  releaseDue_ = true;
}

bool BoardLink::mayTryOnItsOwn() const {
  return connection_.isOpen() || (!run_ && !stopping_ && clock_->now() >= nextTryAt_);
}

void BoardLink::close() {
  const bool midExchange = phase_ == Phase::Sending || phase_ == Phase::ReplyDelay ||
                           phase_ == Phase::Receiving || renewBeforeNext_;
  if (midExchange) {
    giveUpConnection();  // a command or a late reply may still be under way
  } else {
    connection_.close();
  }
  connecting_.close();
  renewBeforeNext_ = false;
  if (shadow_.anyKeyOutputMayBeOn()) {
    releaseDue_ = true;  // closed in the middle of a press
  }
  if (run_ && !run_->own) {
    finishRun(false, LinkCause::Cancelled);
  }
  run_.reset();
  phase_ = Phase::Idle;
}

void BoardLink::stop() {
  stopping_ = true;
  if (phase_ != Phase::Connecting) {
    return;
  }
  connecting_.close();
  phase_ = Phase::Idle;
  if (shadow_.anyKeyOutputMayBeOn()) {
    releaseDue_ = true;  // say, a renewal in the middle of a press: the key may be down
  }
  if (run_ && !run_->own) {
    finishRun(false, LinkCause::Cancelled);
  }
  run_.reset();
}

LinkWait BoardLink::wait() const {
  switch (phase_) {
    case Phase::Connecting:
      return {connecting_.socket(), resolving_ ? short{POLLIN} : short{POLLOUT}, deadline_};
    case Phase::Sending:
      return {connection_.socket(), POLLOUT, deadline_};
    case Phase::Receiving:
      return {connection_.socket(), POLLIN, deadline_};
    case Phase::ReplyDelay:
    case Phase::Pausing:
      return {-1, 0, deadline_};
    case Phase::Idle:
      break;
  }
  if (releaseDue_ && !stopping_) {
    return {-1, 0, nextTryAt_};  // the link's own next try to let go of a key
  }
  return {};
}

void BoardLink::start(LinkAction action) {
  if (busy()) {
    return;
  }
  outcome_ = ActionOutcome{};
  outcome_.replies.assign(action.size(), std::nullopt);
  outcome_.replyChecks.assign(action.size(), LinkCause::None);
  outcome_.wentOut.assign(action.size(), false);
  outcome_.mayHaveActed.assign(action.size(), false);
  if (run_ && run_->own) {
    // The link's own try is under way: it becomes this action's one connect,
    // and the action follows the release on it.
    run_->own = false;
    run_->action = std::move(action);
    if (phase_ != Phase::Connecting) {
      for (std::size_t i = 0; i < run_->action.size(); ++i) {
        run_->queue.push_back({run_->action[i], i});
      }
      outcome_.accepted = true;
    }
    return;
  }
  // Run{} handed in: clang takes a nested struct with member initializers
  // for not default-constructible here (clang-tidy, the fuzz build).
  run_.emplace(Run{});
  run_->action = std::move(action);
  const bool pausesOnly =
      !run_->action.empty() && std::all_of(run_->action.begin(), run_->action.end(),
                                           [](const LinkStep& step) { return step.isPause(); });
  if (pausesOnly) {
    // Nothing to say to the board: no connection is needed.
    for (std::size_t i = 0; i < run_->action.size(); ++i) {
      run_->queue.push_back({run_->action[i], i});
    }
    nextStep();
  } else if (connection_.isOpen()) {
    run_->mayReconnect = true;
    beginOnConnection();
  } else {
    beginConnect();
  }
}

void BoardLink::advance(short revents) {
  const bool ready = (revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) != 0;
  const bool due = clock_->now() >= deadline_;
  switch (phase_) {
    case Phase::Idle:
      if (releaseDue_ && !stopping_ && clock_->now() >= nextTryAt_) {
        report().releaseTry();
        run_.emplace(Run{});
        run_->own = true;
        if (connection_.isOpen()) {
          beginOnConnection();  // the board refused the release: ask again
        } else {
          beginConnect();
        }
      }
      return;
    case Phase::Connecting:
      onConnecting(revents);
      return;
    case Phase::Sending:
      if (ready) {
        trySend();
      } else if (due) {
        lose(LinkCause::SendFailed, 0);
      }
      return;
    case Phase::ReplyDelay:
      if (due) {
        beginReceive();
      }
      return;
    case Phase::Receiving:
      tryReceive();
      return;
    case Phase::Pausing:
      if (due) {
        ++run_->at;
        nextStep();
      }
      return;
  }
}

void BoardLink::beginConnect() {
  connection_.close();
  renewBeforeNext_ = false;
  resolving_ = false;
  setDeadlineAfter(settings_.connectTimeoutMs);
  if (const auto dotted = dottedAddress(settings_.address, settings_.port)) {
    connectTo(*dotted);
    return;
  }
  // A host name is looked up on a thread of its own: nothing here waits for
  // the resolver. One connect time-out bounds the lookup and the connect.
  const int answer =
      mayLookUp(settings_.address) ? ops_->startLookUp(settings_.address, SOCK_STREAM) : -1;
  if (answer < 0) {
    connectFailed(LinkCause::NotResolved, 0);
    return;
  }
  connecting_ = BoardConnection(answer, *ops_);
  resolving_ = true;
  phase_ = Phase::Connecting;
}

void BoardLink::onLookUp(short revents) {
  if ((revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
    if (clock_->now() >= deadline_) {
      connectFailed(LinkCause::NotResolved, ETIMEDOUT);
    }
    return;
  }
  in_addr found{};
  const bool resolved = ops_->takeLookUp(connecting_.socket(), found);
  connecting_.close();
  resolving_ = false;
  if (!resolved) {
    connectFailed(LinkCause::NotResolved, 0);
    return;
  }
  connectTo(targetOf(found, settings_.port));
}

// From the last connection's port first: should the board still hold a slot
// for it, this connect frees it.
void BoardLink::connectTo(const sockaddr_in& target) {
  std::vector<std::uint16_t> ports;
  if (keptPort_ != 0) {
    ports.push_back(keptPort_);
  }
  for (const std::uint16_t port : settings_.localPorts) {
    if (port != keptPort_) {
      ports.push_back(port);
    }
  }
  const Opened opened = openConnecting(*ops_, target, ports);
  if (opened.fd >= 0 && !ports.empty() && opened.port != ports.front()) {
    report().portPassedOver(ports.front(), opened.firstPortError,
                            keptPortGivenUp_ && ports.front() == keptPort_);
  }
  if (opened.fd < 0) {
    connectFailed(opened.failure.cause, opened.failure.systemError);
    return;
  }
  connecting_ = BoardConnection(opened.fd, *ops_);
  phase_ = Phase::Connecting;
}

void BoardLink::onConnecting(short revents) {
  if (resolving_) {
    onLookUp(revents);
    return;
  }
  if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
    if (clock_->now() >= deadline_) {
      connectFailed(LinkCause::TimedOut, 0);
    }
    return;
  }
  const SocketFailure failure = connectOutcome(*ops_, connecting_.socket());
  if (failure.cause != LinkCause::None) {
    connectFailed(failure.cause, failure.systemError);
    return;
  }
  connection_ = std::move(connecting_);
  tune(*ops_, connection_.socket());
  if (const std::uint16_t port = localPortOf(*ops_, connection_.socket()); port != 0) {
    keptPort_ = port;
    keptPortGivenUp_ = false;
  }
  phase_ = Phase::Idle;
  report().connected(LinkCause::None, 0);
  if (!run_->own) {
    outcome_.accepted = true;
  }
  if (std::exchange(run_->resumeAfterRenewal, false)) {
    nextStep();  // the step that found the connection due for renewal
  } else {
    beginOnConnection();
  }
}

// Nothing of it may reach the board later, and its port is the next
// connect's first.
void BoardLink::giveUpConnection() {
  if (connection_.isOpen()) {
    keptPortGivenUp_ = true;
  }
  connection_.abort();
}

void BoardLink::connectFailed(LinkCause cause, int systemError) {
  connecting_.close();
  resolving_ = false;
  phase_ = Phase::Idle;
  if (shadow_.anyKeyOutputMayBeOn()) {
    releaseDue_ = true;  // say, a renewal in the middle of a press
  }
  report().connected(cause, systemError);
  backOff();
  interrupted(cause);
}

void BoardLink::beginOnConnection() {
  Run& run = *run_;
  run.queue.clear();
  run.at = 0;
  run.releaseFailure = LinkCause::None;
  if (releaseDue_) {
    for (std::string& command : shadow_.releaseCommands()) {
      run.queue.push_back({LinkStep::send(std::move(command)), std::nullopt});
    }
    if (run.queue.empty()) {
      releaseDone();
    }
  }
  if (!run.own) {
    for (std::size_t i = 0; i < run.action.size(); ++i) {
      run.queue.push_back({run.action[i], i});
    }
  }
  nextStep();
}

void BoardLink::nextStep() {
  Run& run = *run_;
  if (run.at == run.queue.size()) {
    if (run.own) {
      run_.reset();
      phase_ = Phase::Idle;
    } else {
      finishRun(run.failure == LinkCause::None, run.failure);
    }
    return;
  }
  const Queued& queued = run.queue[run.at];
  if (queued.actionIndex == 0U && std::exchange(run.redo, false)) {
    outcome_.redone = true;
    outcome_.replies.assign(run.action.size(), std::nullopt);
    report().redo();
  }
  if (queued.step.isPause()) {
    phase_ = Phase::Pausing;
    setDeadlineAfter(queued.step.ms);
    return;
  }
  beginSend();
}

void BoardLink::beginSend() {
  if (renewBeforeNext_) {
    // A reply that stopped short of its line end may still be on its way: it
    // must not meet the next command on this connection.
    report().lost(LinkCause::Renewed, renewedCommand_, 0);
    giveUpConnection();
    run_->resumeAfterRenewal = true;
    beginConnect();
    return;
  }
  if (!discardLeftovers()) {
    return;
  }
  setDeadlineAfter(settings_.replyTimeoutMs);
  phase_ = Phase::Sending;
  trySend();
}

// Looks without waiting: whatever is readable now came before this command was
// sent, so it cannot be its reply. A board that keeps flooding the line (more
// than any late reply could hold) is taken as lost.
bool BoardLink::discardLeftovers() {
  constexpr int mostRounds = 256;  // 128 KiB
  std::array<char, 512> scratch{};
  std::size_t thrownAway = 0;
  const auto tell = [&] {
    if (thrownAway > 0) {
      report().discarded(std::exchange(thrownAway, 0));
    }
  };
  for (int round = 0; round < mostRounds; ++round) {
    const ssize_t received =
        ops_->recv(connection_.socket(), scratch.data(), scratch.size(), MSG_DONTWAIT);
    if (received > 0) {
      thrownAway += static_cast<std::size_t>(received);
      continue;
    }
    tell();
    if (received == 0) {
      lose(LinkCause::Ended, 0);
      return false;
    }
    if (errno == EINTR) {
      continue;
    }
    if (isRetry(errno)) {
      return true;
    }
    lose(receiveCause(errno), errno);
    return false;
  }
  tell();
  lose(LinkCause::Flooded, 0);
  return false;
}

// The whole command in one send: the board parses each TCP segment on its
// own, so a command split over two would be two unknown commands, and their
// two answers could be taken for the replies of this command and the next.
// A send buffer without room is waited for, within the reply time-out; a send
// that takes only part of the command loses the link (the board then has
// only an unknown command, which changes nothing).
void BoardLink::trySend() {
  const std::string& command = commandInFlight();
  for (;;) {
    const ssize_t sent = ops_->send(connection_.socket(), command.data(), command.size(),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(command.size())) {
      break;
    }
    if (sent > 0) {
      lose(LinkCause::SendFailed, 0);
      return;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0 && isRetry(errno) && clock_->now() < deadline_) {
      phase_ = Phase::Sending;  // wait for room
      return;
    }
    if (sent < 0 && !isRetry(errno)) {
      lose(sendCause(errno), errno);
    } else {
      lose(LinkCause::SendFailed, 0);
    }
    return;
  }
  const Queued& queued = run_->queue[run_->at];
  shadow_.sent(queued.step.command);
  report().sent(queued.step.command);
  if (queued.actionIndex) {
    const std::size_t step = *queued.actionIndex;
    outcome_.wentOut[step] = true;
    run_->actedBefore = outcome_.mayHaveActed[step];
    outcome_.mayHaveActed[step] = true;
  }
  // One time-out for the whole exchange, from the send to the line end.
  replyDeadline_ = clock_->now() + Nanoseconds{queued.step.ms + settings_.replyTimeoutMs} * nsPerMs;
  if (queued.step.ms > 0) {
    phase_ = Phase::ReplyDelay;
    setDeadlineAfter(queued.step.ms);
    return;
  }
  beginReceive();
}

void BoardLink::beginReceive() {
  reply_.clear();
  deadline_ = replyDeadline_;
  phase_ = Phase::Receiving;
  tryReceive();
}

// A reply runs to its line end, however its pieces are spaced, within the one
// reply time-out of its command. A reply that ends in a line end costs no
// extra wait. Its first 100 bytes are kept; the rest up to the line end, and
// anything after it, is thrown away: nobody asked for it. One still without
// its line end at the time-out is the command's reply all the same (one that
// fails its check; a query's gives no reading), and the connection is renewed
// before the next command, so its rest can never be read as another command's
// reply.
// An end of stream or an error, even after a first piece, loses the link: half
// a reply is no reply.
void BoardLink::tryReceive() {
  constexpr int mostPieces = 256;  // a board that floods the line cannot hold the loop
  std::array<char, 512> piece{};
  for (int round = 0; round < mostPieces; ++round) {
    const ssize_t received =
        ops_->recv(connection_.socket(), piece.data(), piece.size(), MSG_DONTWAIT);
    if (received > 0) {
      const std::string_view got(piece.data(), static_cast<std::size_t>(received));
      const std::size_t lineEnd = got.find('\n');
      const std::string_view reply =
          lineEnd == std::string_view::npos ? got : got.substr(0, lineEnd + 1);
      reply_ += reply.substr(0, replyAreaSize - std::min(reply_.size(), replyAreaSize));
      if (lineEnd != std::string_view::npos) {
        if (reply.size() < got.size()) {
          report().discarded(got.size() - reply.size());
        }
        replyComplete();
        return;
      }
      continue;
    }
    if (received == 0) {
      lose(LinkCause::Ended, 0);
      return;
    }
    if (errno == EINTR) {
      continue;
    }
    if (!isRetry(errno)) {
      lose(receiveCause(errno), errno);
      return;
    }
    break;  // nothing more yet
  }
  if (clock_->now() >= deadline_) {
    if (reply_.empty()) {
      lose(LinkCause::NoReply, 0);
      return;
    }
    renewBeforeNext_ = true;
    renewedCommand_ = commandInFlight();
    replyComplete();
  }
}

void BoardLink::replyComplete() {
  Run& run = *run_;
  const std::string command = run.queue[run.at].step.command;
  const std::optional<std::size_t> step = run.queue[run.at].actionIndex;
  const LinkCause check = checkReply(command, reply_);
  // Cut off at the time-out: only the start of a reply came (the connection
  // is renewed before the next command).
  const bool cutOff = renewBeforeNext_;
  report().replied(command, reply_);
  if (check == LinkCause::None) {
    shadow_.acknowledged(command);
    retryMs_ = 0;  // the board answers as it should: no back-off
  } else {
    report().replyFailed(check, command, reply_);
  }
  if (step) {
    outcome_.replies[*step] = reply_;
    outcome_.replyChecks[*step] = cutOff ? LinkCause::Renewed : check;
    if (check == LinkCause::CommandRefused) {
      outcome_.mayHaveActed[*step] = run.actedBefore;  // the board did not carry it out
    }
  }
  ++run.at;
  if (!step) {
    if (check != LinkCause::None && run.releaseFailure == LinkCause::None) {
      run.releaseFailure = check;  // the rest of the release still goes out
    }
    const bool releaseEnds = run.at == run.queue.size() || run.queue[run.at].actionIndex;
    if (releaseEnds && !releaseEnded()) {
      return;
    }
  } else if (check != LinkCause::None && switchesOutput(command)) {
    actionStepFailed(check);
  } else if ((check == LinkCause::CommandRefused || cutOff) && run.failure == LinkCause::None) {
    // A query refused or cut off: no reading, the other inputs are still read.
    run.failure = check == LinkCause::None ? LinkCause::UnfitReply : check;
  }
  nextStep();
}

// A command that switches an output was refused, or nobody knows what the
// board did with it: the steps after it rely on it, so the action ends here,
// and is not redone. What may be on is let go at once on this connection;
// what cannot be stays owed.
void BoardLink::actionStepFailed(LinkCause cause) {
  Run& run = *run_;
  run.failure = cause;
  run.mayReconnect = false;
  run.queue.erase(run.queue.begin() + static_cast<std::ptrdiff_t>(run.at), run.queue.end());
  if (!shadow_.anyKeyOutputMayBeOn()) {
    return;
  }
  releaseDue_ = true;
  for (std::string& command : shadow_.releaseCommands()) {
    run.queue.push_back({LinkStep::send(std::move(command)), std::nullopt});
  }
}

// The release owed has had its commands: done, or still owed when the board
// refused or did not acknowledge one of them. Then it is tried again on the
// back-off schedule, and no step of an action follows: no key goes down while
// another may be held. Gives whether the run goes on.
bool BoardLink::releaseEnded() {
  Run& run = *run_;
  const LinkCause failure = std::exchange(run.releaseFailure, LinkCause::None);
  if (failure == LinkCause::None) {
    releaseDone();
    return true;
  }
  report().released(false, failure, 0);
  backOff();
  if (run.own) {
    run_.reset();
    phase_ = Phase::Idle;
  } else {
    finishRun(false, run.failure != LinkCause::None ? run.failure : failure);
  }
  return false;
}

void BoardLink::releaseDone() {
  releaseDue_ = false;
  report().released(true, LinkCause::None, 0);
}

void BoardLink::lose(LinkCause cause, int systemError) {
  const std::string command = commandInFlight();
  const bool releasing =
      run_ && run_->at < run_->queue.size() && !run_->queue[run_->at].actionIndex;
  giveUpConnection();
  renewBeforeNext_ = false;
  phase_ = Phase::Idle;
  if (shadow_.anyKeyOutputMayBeOn()) {
    releaseDue_ = true;
  }
  report().lost(cause, command, systemError);
  if (releasing) {
    report().released(false, cause, systemError);
  }
  backOff();
  interrupted(cause);
}

// The run's connection is gone, or never came: reconnect and redo once, or end.
void BoardLink::interrupted(LinkCause cause) {
  if (!run_) {
    return;
  }
  Run& run = *run_;
  run.resumeAfterRenewal = false;
  if (run.own) {
    run_.reset();
    return;
  }
  if (run.mayReconnect && !stopping_ && (!mayRetry_ || mayRetry_())) {
    run.mayReconnect = false;
    run.redo = true;
    beginConnect();
    return;
  }
  finishRun(false, cause);
}

void BoardLink::finishRun(bool done, LinkCause cause) {
  outcome_.done = done;
  outcome_.cause = done ? LinkCause::None : cause;
  run_.reset();
  phase_ = Phase::Idle;
}

// One schedule for every try nobody asked for: after a failure the next waits
// the first retry time, twice as long after each further failure, up to the
// longest; an answer from the board ends the back-off.
void BoardLink::backOff() {
  retryMs_ =
      retryMs_ == 0 ? settings_.retryFirstMs : std::min(retryMs_ * 2, settings_.retryLongestMs);
  nextTryAt_ = clock_->now() + Nanoseconds{retryMs_} * nsPerMs;
}

}  // namespace tastomat

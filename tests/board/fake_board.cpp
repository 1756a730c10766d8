// SPDX-License-Identifier: MIT
// Test fixtures: a made-up board behind the link's socket calls, a clock the test sets, and a loop.
#include "fake_board.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "board/commands.h"

namespace tastomat::test {
namespace {

constexpr std::uint16_t boardPort = 50290;
// An unbound socket reports 40000 plus its descriptor as its local port. Descriptors start at 100,
// so the first unbound socket shows port 40100.
constexpr std::uint16_t firstLocalPort = 40000;
// No test needs more turns; a link that keeps asking for a turn that changes
// nothing is spinning.
constexpr int mostTurns = 100'000;

}  // namespace

// Matches commands by prefix, so "GETADC " and "GETPORT " get a count and an input state. Every
// other command, setport among them, gets ACK.
Answer Answer::ok(const std::string& command) {
  if (command.starts_with("GETADC ")) {
    return saying("512\r\n");
  }
  if (command.starts_with("GETPORT ")) {
    return saying("1\r\n");
  }
  return saying("ACK\r\n");
}

// Each byte is its own piece. send() adds up the gaps from the later of now and the last piece
// already queued, so "AB" with a gap of 10 arrives at +10 ms and +20 ms.
Answer Answer::trickle(const std::string& bytes, int gapMs) {
  Answer answer;
  for (const char byte : bytes) {
    answer.later.push_back({gapMs, std::string(1, byte)});
  }
  return answer;
}

FakeBoard::Socket* FakeBoard::find(int fd) {
  const auto it = sockets_.find(fd);
  return it == sockets_.end() ? nullptr : &it->second;
}

const FakeBoard::Socket* FakeBoard::find(int fd) const {
  const auto it = sockets_.find(fd);
  return it == sockets_.end() ? nullptr : &it->second;
}

// Only sockets whose connect finishes, that carry no SO_ERROR and are not lookup sockets get the
// bytes.
void FakeBoard::sendToLink(const std::string& bytes) {
  for (auto& [fd, s] : sockets_) {
    if (s.finishes && s.soError == 0 && !s.isLookUp) {
      s.toLink += bytes;
    }
  }
}

// Pieces are queued in time order, so the loop only needs to check each front. The result is the
// earliest of the remaining pieces and of the connects still to finish on all sockets, or nothing
// when neither is pending.
std::optional<Nanoseconds> FakeBoard::deliverDue() {
  std::optional<Nanoseconds> next;
  for (auto& [fd, s] : sockets_) {
    while (!s.later.empty() && s.later.front().first <= clock_->now()) {
      s.toLink += s.later.front().second;
      s.later.erase(s.later.begin());
    }
    if (!s.later.empty() && (!next || s.later.front().first < *next)) {
      next = s.later.front().first;
    }
    if (s.finishes && s.finishesAt > clock_->now() && (!next || s.finishesAt < *next)) {
      next = s.finishesAt;
    }
  }
  return next;
}

// POLLOUT waits until finishesAt, and POLLERR comes with it for a failed connect. POLLIN also
// covers a pending error or end, so the link calls recv() and meets them.
short FakeBoard::readiness(int fd, short events) const {
  const Socket* s = find(fd);
  if (s == nullptr) {
    return POLLNVAL;
  }
  short ready = 0;
  if (s->isLookUp) {
    return (events & POLLIN) != 0 && s->lookUp != LookUp::Never ? short{POLLIN} : short{0};
  }
  if ((events & POLLOUT) != 0 && s->finishes && clock_->now() >= s->finishesAt) {
    ready |= POLLOUT;
    if (s->soError != 0) {
      ready |= POLLERR;
    }
  }
  if ((events & POLLIN) != 0 && (!s->toLink.empty() || s->recvErrno != 0 || s->ended)) {
    ready |= POLLIN;
  }
  return ready;
}

// Descriptors only count up and are never reused, so a stale descriptor finds no socket. mostOpen
// keeps the peak number of open sockets.
int FakeBoard::socket(int, int, int) {
  const int fd = nextFd_++;
  sockets_[fd] = Socket{};
  mostOpen = std::max(mostOpen, sockets_.size());
  return fd;
}

std::uint16_t FakeBoard::localPortOf(int fd, const Socket& s) {
  return s.localPort != 0 ? s.localPort : static_cast<std::uint16_t>(firstLocalPort + fd);
}

// A second bind on the same socket fails with EINVAL. The port goes into bound before the taken
// check, so refused binds are recorded too.
int FakeBoard::bind(int fd, const sockaddr* address, socklen_t length) {
  Socket* s = find(fd);
  if (s == nullptr || length < sizeof(sockaddr_in) || s->localPort != 0) {
    errno = EINVAL;
    return -1;
  }
  const auto port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  bound.push_back(port);
  if (std::find(takenPorts.begin(), takenPorts.end(), port) != takenPorts.end()) {
    errno = EADDRINUSE;
    return -1;
  }
  s->localPort = port;
  return 0;
}

// The time and local port are recorded before the mode is chosen. connectTurns is indexed by the
// number of connects so far, so with two modes the third connect uses the first again. All modes
// but RefuseAtOnce end in EINPROGRESS. FailLater and Self leave finishesAt at 0, so they finish at
// the first look, while Accept finishes connectMs later.
int FakeBoard::connect(int fd, const sockaddr*, socklen_t) {
  connectsAt.push_back(clock_->now());
  Socket* s = find(fd);
  if (s == nullptr) {
    errno = EBADF;
    return -1;
  }
  connectedFrom.push_back(localPortOf(fd, *s));
  const Connect mode = connectTurns.empty()
                           ? onConnect
                           : connectTurns[(connectsAt.size() - 1) % connectTurns.size()];
  switch (mode) {
    case Connect::RefuseAtOnce:
      errno = connectErrno;
      return -1;
    case Connect::FailLater:
      s->soError = connectErrno;
      break;
    case Connect::Never:
      s->finishes = false;
      break;
    case Connect::Self:
      s->self = true;
      break;
    case Connect::Accept:
      s->finishesAt = clock_->now() + Nanoseconds{connectMs} * nsPerMs;
      break;
  }
  errno = EINPROGRESS;
  return -1;
}

// All waiting belongs to FakeLoop; a link that polls by itself fails the test.
int FakeBoard::poll(pollfd*, nfds_t, int) {
  ADD_FAILURE() << "the link polled by itself";
  errno = EINVAL;
  return -1;
}

// Bytes collect until CommandTerminator, and each whole command is answered. Its later pieces
// queue behind those of earlier commands. recvErrno and ended come from the last command's answer
// only. The whole length is always reported sent, never a part.
ssize_t FakeBoard::send(int fd, const void* bytes, std::size_t length, int) {
  ++sends;
  Socket* s = find(fd);
  if (s == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (sendErrno != 0) {
    errno = sendErrno;
    return -1;
  }
  s->fromLink.append(static_cast<const char*>(bytes), length);
  for (auto end = s->fromLink.find(CommandTerminator); end != std::string::npos;
       end = s->fromLink.find(CommandTerminator)) {
    const std::string command = s->fromLink.substr(0, end + CommandTerminator.size());
    s->fromLink.erase(0, command.size());
    commands.push_back(command);
    commandsAt.push_back(clock_->now());
    const Answer a = answer(command);
    s->toLink += a.reply;
    Nanoseconds at =
        std::max(clock_->now(), s->later.empty() ? Nanoseconds{0} : s->later.back().first);
    for (const LaterPiece& piece : a.later) {
      at += Nanoseconds{piece.afterMs} * nsPerMs;
      s->later.emplace_back(at, piece.bytes);
    }
    s->recvErrno = a.recvErrno;
    s->ended = a.ends;
  }
  return static_cast<ssize_t>(length);
}

// Buffered bytes come first, then the error, then end of stream (0), otherwise EAGAIN. So an error
// or end shows only once the reply has been read.
ssize_t FakeBoard::recv(int fd, void* bytes, std::size_t length, int) {
  Socket* s = find(fd);
  if (s == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (!s->toLink.empty()) {
    const std::size_t n = std::min(length, s->toLink.size());
    std::memcpy(bytes, s->toLink.data(), n);
    s->toLink.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  if (s->recvErrno != 0) {
    errno = s->recvErrno;
    return -1;
  }
  if (s->ended) {
    return 0;
  }
  errno = EAGAIN;
  return -1;
}

// Every call is recorded, even on an unknown descriptor. Only SO_LINGER switched on with a time of
// 0 marks the socket, and a later linger call can clear the mark again.
int FakeBoard::setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  options.emplace_back(level, name);
  Socket* s = find(fd);
  if (s == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (level == SOL_SOCKET && name == SO_LINGER && length == sizeof(linger)) {
    const auto* l = static_cast<const linger*>(value);
    s->lingerZero = l->l_onoff != 0 && l->l_linger == 0;
  }
  return 0;
}

// Only SO_ERROR is answered; the value is the error a FailLater connect left.
int FakeBoard::getsockopt(int fd, int level, int name, void* value, socklen_t* length) {
  const Socket* s = find(fd);
  if (s == nullptr || level != SOL_SOCKET || name != SO_ERROR || *length < sizeof(int)) {
    errno = EINVAL;
    return -1;
  }
  std::memcpy(value, &s->soError, sizeof(int));
  *length = sizeof(int);
  return 0;
}

// Copies at most the caller's *length bytes, then sets *length to the full size, as the real calls
// do.
void FakeBoard::fillAddress(sockaddr* address, socklen_t* length, std::uint16_t port) const {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in.sin_port = htons(port);
  std::memcpy(address, &in, std::min<std::size_t>(*length, sizeof in));
  *length = sizeof in;
}

int FakeBoard::getsockname(int fd, sockaddr* address, socklen_t* length) {
  if (find(fd) == nullptr) {
    errno = EBADF;
    return -1;
  }
  fillAddress(address, length, localPortOf(fd, *find(fd)));
  return 0;
}

int FakeBoard::getpeername(int fd, sockaddr* address, socklen_t* length) {
  const Socket* s = find(fd);
  if (s == nullptr) {
    errno = EBADF;
    return -1;
  }
  // A Self socket names its own local port as its peer, so the link can see that it met itself.
  fillAddress(address, length, s->self ? localPortOf(fd, *s) : boardPort);
  return 0;
}

// The abort is counted before the socket is erased, while its linger flag can still be read.
int FakeBoard::close(int fd) {
  ++closes;
  if (const Socket* s = find(fd); s != nullptr && s->lingerZero) {
    ++aborts;
  }
  if (sockets_.erase(fd) == 0) {
    ADD_FAILURE() << "socket " << fd << " closed twice or never made";
    errno = EBADF;
    return -1;
  }
  return 0;
}

// The answer socket comes from socket(), so it counts in mostOpen and takes a descriptor like any
// other socket.
int FakeBoard::startLookUp(const std::string&, int) {
  ++lookUps;
  if (onLookUp == LookUp::Unexpected) {
    ADD_FAILURE() << "a dotted address was looked up";
    errno = EINVAL;
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockets_[fd].isLookUp = true;
  sockets_[fd].lookUp = onLookUp;
  return fd;
}

// A NotFound lookup still polls readable, but it gives no address.
bool FakeBoard::takeLookUp(int fd, in_addr& found) {
  const Socket* s = find(fd);
  if (s == nullptr || !s->isLookUp || s->lookUp != LookUp::Found) {
    return false;
  }
  found.s_addr = htonl(foundAddress);
  return true;
}

// The steps go in order. A ready socket goes to the link first. Next the clock jumps to the
// board's next piece, but only if that comes before both until and the link's deadline and the
// link waits on a socket or a deadline; an idle link never moves the clock. After that a deadline
// before until is jumped to, and advance(0) is called.
bool FakeLoop::turn(Nanoseconds until) {
  const std::optional<Nanoseconds> boardNext = board_->deliverDue();
  const LinkWait wait = link_->wait();
  if (wait.fd >= 0) {
    const short ready = board_->readiness(wait.fd, wait.events);
    if (ready != 0) {
      ++advances;
      link_->advance(ready);
      return true;
    }
  }
  if (boardNext && *boardNext < until && (!wait.deadline || *boardNext < *wait.deadline) &&
      (wait.fd >= 0 || wait.deadline)) {
    clock_->set(std::max(clock_->now(), *boardNext));  // the board's next piece comes first
    return true;
  }
  if (!wait.deadline || *wait.deadline >= until) {
    return false;
  }
  // max keeps the clock from going back when the deadline has already passed.
  clock_->set(std::max(clock_->now(), *wait.deadline));
  ++advances;
  link_->advance(0);
  return true;
}

// The clock ends at until even when the link goes quiet earlier.
void FakeLoop::runUntil(Nanoseconds until) {
  for (int turns = 0; turn(until); ++turns) {
    if (turns == mostTurns) {
      ADD_FAILURE() << "the link spins: " << mostTurns << " turns before "
                    << clock_->msSinceStart(until) << " ms";
      return;
    }
  }
  clock_->set(std::max(clock_->now(), until));
}

// A busy link with nothing to wait for fails the test at once rather than spinning. The outcome is
// returned in any case.
const ActionOutcome& FakeLoop::run(LinkAction action) {
  link_->start(std::move(action));
  for (int turns = 0; link_->busy(); ++turns) {
    if (turns == mostTurns) {
      ADD_FAILURE() << "the action spins: " << mostTurns << " turns";
      break;
    }
    if (!turn(std::numeric_limits<Nanoseconds>::max())) {
      ADD_FAILURE() << "the action waits for nothing";
      break;
    }
  }
  return link_->outcome();
}

}  // namespace tastomat::test

// SPDX-License-Identifier: MIT
// boardsim's TCP server: three connection slots, one poll loop, faults on demand.
#include "sim/server.h"

#include "sim/protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace tastomat::sim {
namespace {

constexpr std::int64_t usecPerMs = 1000;
constexpr std::int64_t controlCheckUsec = 50 * usecPerMs;
constexpr std::size_t receiveChunk = 4096;
constexpr std::size_t shownReplyBytes = 200;
// A client that sends but never reads is not read any further once this much waits for it.
constexpr std::size_t maxQueuedBytes = std::size_t{256} * 1024;

volatile sig_atomic_t stopSignal = 0;
sigset_t loopSignalMask;  // the mask ppoll waits with: stop signals let in

extern "C" void onStopSignal(int signal) {
  stopSignal = signal;
}

constexpr int listenBacklog = 8;

// Every terminal line starts with "boardsim: ", so that it stands apart from the
// panel's own lines when both run in one terminal.
void say(const std::string& line) {
  std::fputs("boardsim: ", stdout);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string shownBytes(std::string_view bytes) {
  if (bytes.size() <= shownReplyBytes) {
    return escapeBytes(bytes);
  }
  return escapeBytes(bytes.substr(0, shownReplyBytes)) + "\\...(" + std::to_string(bytes.size()) +
         " bytes)";
}

bool writeFileAtomically(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << content;
    if (!out.flush()) {
      return false;
    }
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string peerText(const sockaddr_in& peer) {
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
  return std::string(address) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

void BoardServer::installStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, &loopSignalMask);
  sigdelset(&loopSignalMask, SIGTERM);
  sigdelset(&loopSignalMask, SIGINT);
}

void BoardServer::installStopSignalsUnblocked() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

BoardServer::BoardServer(SimOptions options) : options_(std::move(options)), parent_(getppid()) {}

BoardServer::~BoardServer() {
  for (const auto& client : connections_) {
    if (client->fd >= 0) {
      ::close(client->fd);
    }
  }
  closeFillers();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
  }
}

std::vector<int> BoardServer::openConnections() const {
  std::vector<int> numbers;
  for (const auto& client : connections_) {
    if (client->fd >= 0) {
      numbers.push_back(client->number);
    }
  }
  return numbers;
}

void BoardServer::event(std::int64_t usec, const std::string& text) {
  log_.write(usec, text);
  if (logListener_) {
    logListener_(usec, text);
  }
}

void BoardServer::eventOn(const Connection& client, std::int64_t usec, const std::string& text) {
  if (client.number != lastLoggedConnection_) {
    lastLoggedConnection_ = client.number;
    event(usec, "#connection " + std::to_string(client.number));
  }
  event(usec, text);
}

std::string BoardServer::start() {
  if (!isLoopbackAddress(options_.listenAddress)) {
    return "refusing to listen outside 127.0.0.0/8";
  }
  if (!options_.logFile.empty() && !log_.open(options_.logFile)) {
    return "cannot write the log " + options_.logFile + ": " + std::strerror(errno);
  }
  if (std::string error = bindListener(); !error.empty()) {
    return error;
  }
  checkControlFile();
  // An unplugged board keeps its port bound but takes no connects.
  if (!options_.faults.unplugged) {
    if (std::string error = startListening(); !error.empty()) {
      return error;
    }
  }
  const std::string where = options_.listenAddress + ":" + std::to_string(port_);
  const std::int64_t now = monotonicUsec();
  event(now, "#listen " + where);
  if (!listening_) {
    event(now, "#unplugged");
  }
  started_ = true;
  if (!options_.portFile.empty() &&
      !writeFileAtomically(options_.portFile, std::to_string(port_) + "\n")) {
    return "cannot write the port file " + options_.portFile;
  }
  say("listening on " + where + (options_.faults.noAccept ? " (never accepting)" : "") +
      (listening_ ? "" : " (unplugged)") +
      (options_.strictSegments ? " (one command per segment)" : ""));
  return {};
}

// Binds the port (the one found at start when it was 0), without listening yet.
std::string BoardServer::bindListener() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    return std::string("socket: ") + std::strerror(errno);
  }
  const int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const int port = port_ != 0 ? port_ : options_.port;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, options_.listenAddress.c_str(), &address.sin_addr);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return "bind " + options_.listenAddress + ":" + std::to_string(port) + ": " +
           std::strerror(errno);
  }
  socklen_t length = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return {};
}

std::string BoardServer::startListening() {
  // A backlog of 0 lets the kernel queue a single connection; fillBacklog takes it.
  if (::listen(listenFd_, options_.faults.backlogFull ? 0 : listenBacklog) != 0) {
    return std::string("listen: ") + std::strerror(errno);
  }
  listening_ = true;
  if (options_.faults.backlogFull) {
    fillBacklog();
  }
  return {};
}

// Pulls or puts back the plug as the settings say. A listening socket cannot
// stop listening, so unplugging closes it and binds a fresh one that only holds
// the port: connects to a bound port nobody listens on are refused.
void BoardServer::applyUnplugged(std::int64_t usec) {
  const bool wanted = !options_.faults.unplugged;
  if (wanted == listening_) {
    return;
  }
  if (wanted) {
    if (const std::string error = startListening(); !error.empty()) {
      event(usec, "#plug-error " + escapeBytes(error));
      std::fprintf(stderr, "boardsim: %s\n", error.c_str());
      return;
    }
    event(usec, "#listen " + options_.listenAddress + ":" + std::to_string(port_));
    say("plugged in again");
    return;
  }
  // The port stops listening before the clients are dropped: whoever sees the
  // reset and connects again must be refused, not served by the old listener.
  closeFillers();
  slotsTaken_ = false;
  ::close(listenFd_);
  listening_ = false;
  if (const std::string error = bindListener(); !error.empty()) {
    event(usec, "#plug-error " + escapeBytes(error));
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
  }
  dropAll(usec, "#hangup unplugged", true);
  event(usec, "#unplugged");
  say("unplugged");
}

void BoardServer::runAction(ControlAction action, std::int64_t usec) {
  switch (action) {
    case ControlAction::Restart:
      if (connected()) {
        dropAll(usec, "#hangup restart", true);
      } else {
        event(usec, "#restart-idle");
      }
      break;
    case ControlAction::LateNext:
      lateNextPending_ = true;
      break;
    case ControlAction::RefuseNext:
      refuseNextPending_ = true;
      break;
  }
}

// Linux queues one connection on a backlog of 0 and then drops further SYNs, so
// a client's connect hangs until its own time-out. Connect to ourselves until a
// connect stays pending.
void BoardServer::fillBacklog() {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  constexpr int maxFillers = 16;
  constexpr int settleMs = 100;
  for (int i = 0; i < maxFillers; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return;
    }
    backlogFillers_.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      pollfd pending{fd, POLLOUT, 0};
      if (::poll(&pending, 1, settleMs) == 0) {
        return;  // this one hangs: the queue is full
      }
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        continue;
      }
    }
    // Queued: acceptClient knows it by its port once the queue is opened again.
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
      fillerPorts_.push_back(ntohs(local.sin_port));
    }
  }
}

void BoardServer::closeFillers() {
  for (int fd : backlogFillers_) {
    ::close(fd);
  }
  backlogFillers_.clear();
}

// The board's three slots are taken: answer no SYN until one is free. A
// backlog of 0 with one of our own connects queued makes the kernel drop the
// next SYN, which the client retries until its connect times out.
void BoardServer::takeAllSlots() {
  if (slotsTaken_ || !listening_) {
    return;
  }
  ::listen(listenFd_, 0);
  fillBacklog();
  slotsTaken_ = true;
  event(monotonicUsec(), "#slots full");
  say("all " + std::to_string(slotCount) + " slots taken: further connects get no answer");
}

// The fillers still pending are closed before the queue grows again, so none
// of them can get in later; the queued ones are accepted and closed unseen.
void BoardServer::freeSlots() {
  if (!slotsTaken_) {
    return;
  }
  slotsTaken_ = false;
  closeFillers();
  ::listen(listenFd_, listenBacklog);
  event(monotonicUsec(), "#slots free");
}

void BoardServer::checkControlFile() {
  if (options_.controlFile.empty()) {
    return;
  }
  FileStamp stamp;
  struct stat info {};
  if (::stat(options_.controlFile.c_str(), &info) == 0) {
    stamp = {true, info.st_ino, info.st_mtim, info.st_size};
  }
  if (stamp == controlStamp_) {
    return;
  }
  controlStamp_ = stamp;
  if (!stamp.exists) {
    return;
  }
  std::ifstream in(options_.controlFile);
  std::stringstream text;
  text << in.rdbuf();
  takeControl(applyControlText(options_, text.str(), controlMemory_), "control");
}

void BoardServer::request(std::string_view line) {
  ControlMemory fresh;  // every request is new
  takeControl(applyControlText(options_, line, fresh), "window");
  sweep();
}

void BoardServer::takeControl(const ControlResult& result, const std::string& origin) {
  const std::int64_t now = monotonicUsec();
  const std::string mark = "#" + origin + " ";
  for (const std::string& line : result.applied) {
    event(now, mark + line);
    if (options_.verbose) {
      say(mark.substr(1) + line);
    }
  }
  for (const std::string& error : result.errors) {
    event(now, "#" + origin + "-error " + escapeBytes(error));
    std::fprintf(stderr, "boardsim: %s: %s\n", origin.c_str(), error.c_str());
  }
  if (started_) {
    applyUnplugged(now);
  }
  for (const ControlAction action : result.actions) {
    runAction(action, now);
  }
}

bool BoardServer::accepting() const {
  return listening_ && !options_.faults.noAccept && !slotsTaken_ && connections_.size() < slotCount;
}

void BoardServer::acceptClient() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    return;
  }
  if (const auto filler = std::ranges::find(fillerPorts_, ntohs(peer.sin_port));
      filler != fillerPorts_.end()) {
    fillerPorts_.erase(filler);
    ::close(fd);
    return;
  }
  // Every reply (and every byte of a split one) leaves at once, as a board's would.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto client = std::make_unique<Connection>();
  client->fd = fd;
  client->number = ++connectionCount_;
  client->shaper = ReplyShaper(options_.faults.seed);
  connections_.push_back(std::move(client));
  Connection& accepted = *connections_.back();
  const std::int64_t now = monotonicUsec();
  event(now, "#connect");
  // Numbered, so that a reader of the log knows which connection later commands came on.
  lastLoggedConnection_ = accepted.number;
  event(now, "#connection " + std::to_string(accepted.number));
  say("connected: " + peerText(peer) + " (connection " + std::to_string(accepted.number) + ")");
  if (options_.faults.closeAfter == 0) {
    queueHangup(accepted, Send::Close, "#hangup close-after");
  } else if (options_.faults.resetAfter == 0) {
    queueHangup(accepted, Send::Reset, "#hangup reset-after");
  }
  if (connections_.size() >= slotCount) {
    takeAllSlots();
  }
}

// `text` by value: callers pass a hangup's own text, which clearing the queue destroys.
void BoardServer::dropClient(Connection& client, std::int64_t usec,
                             std::string text,  // NOLINT(performance-unnecessary-value-param)
                             bool reset) {
  if (client.fd < 0) {
    return;
  }
  if (reset) {
    // Linger 0 turns close into a reset.
    const linger abort{1, 0};
    setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  ::close(client.fd);
  client.fd = -1;
  client.reading = false;
  client.outgoing.clear();
  client.late.clear();
  client.queuedBytes = 0;
  if (!text.empty()) {
    eventOn(client, usec, text);
    say("connection " + std::to_string(client.number) + ": " + text.substr(1));
  }
}

void BoardServer::dropAll(std::int64_t usec, const std::string& text, bool reset) {
  for (const auto& client : connections_) {
    dropClient(*client, usec, text, reset);
  }
}

void BoardServer::sweep() {
  std::erase_if(connections_, [](const auto& client) { return client->fd < 0; });
  if (connections_.size() < slotCount) {
    freeSlots();
  }
}

void BoardServer::readClient(Connection& client) {
  char buffer[receiveChunk];
  const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
  const std::int64_t usec = monotonicUsec();
  if (n == 0) {
    // The client is done sending; like a TCP stack, still deliver what is queued.
    eventOn(client, usec, "#close");
    say("connection " + std::to_string(client.number) + ": close");
    client.peerGone = true;
    if (client.outgoing.empty() && client.late.empty()) {
      dropClient(client, usec, "");
    } else {
      queueHangup(client, Send::Close, "");
    }
    return;
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      return;
    }
    dropClient(client, usec, errno == ECONNRESET ? "#close reset" : "#close error");
    return;
  }
  const std::string_view chunk(buffer, static_cast<std::size_t>(n));
  if (!options_.strictSegments) {
    for (const Frame& frame : client.framer.feed(chunk)) {
      if (!client.reading) {
        break;
      }
      handleFrame(client, frame, usec);
    }
    return;
  }
  // One parse per segment, as the board's firmware: nothing carries over to
  // the next one, and whatever follows the first command is lost.
  std::vector<Frame> frames = client.framer.feed(chunk);
  client.framer.clear();
  if (frames.empty()) {
    Frame piece;
    piece.terminator = Terminator::None;
    piece.text = chunk.substr(0, CommandFramer::defaultMaxCommandBytes);
    piece.droppedBytes = chunk.size() - piece.text.size();
    piece.length = chunk.size();
    handleFrame(client, piece, usec);
    return;
  }
  const std::size_t used = frames.front().length;
  handleFrame(client, frames.front(), usec);
  if (used < chunk.size()) {
    eventOn(client, usec, "#dropped " + shownBytes(chunk.substr(used)));
  }
}

void BoardServer::handleFrame(Connection& client, const Frame& frame, std::int64_t usec) {
  const int count = ++client.commandCount;
  const std::string text = commandLogText(frame);
  eventOn(client, usec, text);
  if (options_.verbose) {
    say(std::to_string(client.number) + " <- " + text);
  }
  const Faults& faults = options_.faults;
  if (count == faults.closeAfter) {
    queueHangup(client, Send::Close, "#hangup close-after");
    return;
  }
  if (count == faults.resetAfter) {
    queueHangup(client, Send::Reset, "#hangup reset-after");
    return;
  }
  if (count == faults.restartAfter && !restartDone_) {
    // A rebooting board answers nothing more, not even replies still due, on any connection.
    restartDone_ = true;
    dropAll(usec, "#hangup restart-after", true);
    return;
  }

  // A command cut short (past the cap, or without its terminator) is no command the board knows.
  const bool whole = frame.droppedBytes == 0 && frame.terminator != Terminator::None;
  const Command command = whole ? parseCommand(frame.text) : Command{};
  const bool refused =
      whole && (std::exchange(refuseNextPending_, false) || refuses(faults, frame.text, count));
  if (refused) {
    eventOn(client, usec, "#refused");
  }
  const Answer answer = refused ? refusal() : carryOut(command, options_.inputs, model_);
  for (const KeyPressed& key : answer.started) {
    eventOn(client, usec, "#device " + describe(key));
    say(describe(key));
  }
  if (faults.silent || (faults.silentAfter >= 0 && count > faults.silentAfter)) {
    return;
  }
  Outgoing reply;
  reply.bytes = client.shaper.shape(answer.reply, faults);
  client.queuedBytes += reply.bytes.size();
  if (count == faults.lateReply || lateNextPending_) {
    lateNextPending_ = false;
    reply.dueUsec = usec + faults.lateMs * usecPerMs;
    eventOn(client, usec, "#late-reply " + std::to_string(faults.lateMs));
    const auto later = std::upper_bound(
        client.late.begin(), client.late.end(), reply.dueUsec,
        [](std::int64_t due, const Outgoing& queued) { return due < queued.dueUsec; });
    client.late.insert(later, std::move(reply));
    return;
  }
  reply.dueUsec = usec + faults.delayMs * usecPerMs;
  client.outgoing.push_back(std::move(reply));
}

// Replies still queued go out first; nothing more is read.
void BoardServer::queueHangup(Connection& client, Send kind, std::string event) {
  client.reading = false;
  Outgoing hangup;
  hangup.kind = kind;
  hangup.event = std::move(event);
  // A late reply still goes out first, when it is due.
  hangup.dueUsec = client.late.empty() ? monotonicUsec() : client.late.back().dueUsec;
  client.outgoing.push_back(std::move(hangup));
}

// A due late reply goes next, unless a reply is half sent.
void BoardServer::promoteLateReply(Connection& client, std::int64_t now) {
  if (!client.late.empty() && client.late.front().dueUsec <= now &&
      (client.outgoing.empty() || client.outgoing.front().sent == 0)) {
    client.outgoing.push_front(std::move(client.late.front()));
    client.late.pop_front();
  }
}

void BoardServer::sendDue(Connection& client, std::int64_t now) {
  client.blocked = false;
  while (client.fd >= 0) {
    promoteLateReply(client, now);
    if (client.outgoing.empty() || client.outgoing.front().dueUsec > now) {
      return;
    }
    Outgoing& front = client.outgoing.front();
    if (front.kind != Send::Bytes) {
      dropClient(client, now, front.event, front.kind == Send::Reset);
      return;
    }
    const bool firstPiece = options_.faults.pieceGapMs > 0 && front.sent == 0;
    const std::size_t chunk =
        options_.faults.split || firstPiece ? 1 : front.bytes.size() - front.sent;
    const ssize_t n = ::send(client.fd, front.bytes.data() + front.sent, chunk, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        client.blocked = true;
        return;
      }
      if (errno != EINTR) {
        dropClient(client, now, client.peerGone ? "" : "#close error");
      }
      return;
    }
    front.sent += static_cast<std::size_t>(n);
    if (front.sent < front.bytes.size()) {
      if (firstPiece) {
        front.dueUsec = now + options_.faults.pieceGapMs * usecPerMs;
      } else if (options_.faults.split) {
        front.dueUsec = now + options_.faults.splitGapMs * usecPerMs;
      }
      continue;
    }
    const std::string shown = shownBytes(front.bytes);
    client.queuedBytes -= front.bytes.size();
    client.outgoing.pop_front();
    eventOn(client, monotonicUsec(), "#reply " + shown);
    if (options_.verbose) {
      say(std::to_string(client.number) + " -> " + shown);
    }
  }
}

std::int64_t BoardServer::nextWakeUsec(std::int64_t now) const {
  std::int64_t wake = nextControlCheckUsec_;
  for (const auto& client : connections_) {
    if (client->fd < 0 || client->waitingForWritable()) {
      continue;
    }
    if (!client->outgoing.empty()) {
      wake = std::min(wake, client->outgoing.front().dueUsec);
    }
    if (!client->late.empty()) {
      wake = std::min(wake, client->late.front().dueUsec);
    }
  }
  return std::max(wake, now);
}

std::string BoardServer::prepare(std::int64_t now) {
  if (deadlineUsec_ == 0) {
    deadlineUsec_ = now + static_cast<std::int64_t>(options_.maxSeconds) * 1'000'000;
  }
  if (stopSignal != 0) {
    return "signal";
  }
  if (now >= deadlineUsec_) {
    return "max-seconds";
  }
  if (now >= nextControlCheckUsec_) {
    // An orphan is handed to another parent: the test that started us is gone.
    if (options_.exitWithParent && getppid() != parent_) {
      return "parent-gone";
    }
    checkControlFile();
    nextControlCheckUsec_ = now + controlCheckUsec;
  }
  // A client dropped here stays in the list, closed, until the sweep.
  for (const auto& client : connections_) {
    sendDue(*client, now);
  }
  sweep();
  return {};
}

std::vector<pollfd> BoardServer::pollSet() const {
  std::vector<pollfd> fds;
  if (accepting()) {
    fds.push_back({listenFd_, POLLIN, 0});
  }
  for (const auto& client : connections_) {
    if (client->fd < 0) {
      continue;
    }
    short wanted = client->reading && client->queuedBytes < maxQueuedBytes ? POLLIN : 0;
    if (client->waitingForWritable()) {
      wanted |= POLLOUT;
    }
    fds.push_back({client->fd, wanted, 0});
  }
  return fds;
}

std::int64_t BoardServer::wakeUsec(std::int64_t now) const {
  return std::min(nextWakeUsec(now), deadlineUsec_);
}

void BoardServer::handle(const std::vector<pollfd>& fds) {
  for (const pollfd& fd : fds) {
    if (fd.revents == 0) {
      continue;
    }
    if (fd.fd == listenFd_) {
      if ((fd.revents & POLLIN) != 0 && accepting()) {
        acceptClient();
      }
      continue;
    }
    // A client accepted above has a number no entry here was polled with.
    const auto found = std::ranges::find_if(
        connections_, [&fd](const auto& client) { return client->fd == fd.fd; });
    if (found == connections_.end()) {
      continue;
    }
    Connection& client = **found;
    if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && client.reading) {
      readClient(client);
    } else if ((fd.revents & (POLLHUP | POLLERR)) != 0) {
      dropClient(client, monotonicUsec(), client.peerGone ? "" : "#close");
    }
  }
  sweep();
}

void BoardServer::finish(const std::string& reason) {
  const std::int64_t usec = monotonicUsec();
  dropAll(usec, "#hangup shutdown", false);
  sweep();
  event(usec, "#exit " + reason);
  say("exit (" + reason + ")");
}

int BoardServer::run() {
  std::string reason;
  while ((reason = prepare(monotonicUsec())).empty()) {
    std::vector<pollfd> fds = pollSet();
    const std::int64_t now = monotonicUsec();
    const std::int64_t waitUsec = std::max<std::int64_t>(wakeUsec(now) - now, 0);
    const timespec timeout{static_cast<time_t>(waitUsec / 1'000'000),
                           static_cast<long>(waitUsec % 1'000'000) * 1000};
    if (::ppoll(fds.data(), fds.size(), &timeout, &loopSignalMask) > 0) {
      handle(fds);
    }
  }
  finish(reason);
  return 0;
}

}  // namespace tastomat::sim

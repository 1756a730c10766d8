// SPDX-License-Identifier: MIT
// Test fixtures: a scripted TCP server on 127.0.0.1 and socket calls that count or fail.
#include "loopback_board.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "board/commands.h"
#include "board/link_loop.h"

namespace tastomat::test {
namespace {

constexpr int fixtureWaitMs = 5000;

// True only when poll reports the socket ready within timeoutMs; a timeout (0) and a poll error
// (-1) both give false. End of stream also counts as ready, and recv then returns 0.
bool awaitReadable(int socket, int timeoutMs) {
  pollfd entry{socket, POLLIN, 0};
  return poll(&entry, 1, timeoutMs) > 0;
}

}  // namespace

// Reads one byte per recv so no byte of the following command is taken early. A timeout, end of
// stream or recv error returns "" even when part of a command had arrived, and answering() treats
// that as the client having closed.
std::string LoopbackPeer::readCommand() {
  std::string command;
  while (!command.ends_with(CommandTerminator)) {
    char byte = 0;
    if (!awaitReadable(socket_, fixtureWaitMs) || recv(socket_, &byte, 1, 0) != 1) {
      return {};
    }
    command += byte;
  }
  return command;
}

std::string LoopbackPeer::readSome(int timeoutMs) {
  char bytes[256];
  if (!awaitReadable(socket_, timeoutMs)) {
    return {};
  }
  // One recv of at most 256 bytes; end of stream (0) or an error gives "", the same as a timeout.
  const ssize_t n = recv(socket_, bytes, sizeof bytes, 0);
  return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

// MSG_NOSIGNAL keeps a send to a connection the client already closed from raising SIGPIPE.
// ASSERT_EQ in a void function only returns from send, not from the script.
void LoopbackPeer::send(std::string_view bytes) {
  ASSERT_EQ(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

int LoopbackPeer::trySend(std::string_view bytes) {
  const ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // A short send has no errno of its own, so it is reported as EMSGSIZE. For example, 3 of 5 bytes
  // sent gives EMSGSIZE, and -1 gives the errno.
  return n == static_cast<ssize_t>(bytes.size()) ? 0 : (n < 0 ? errno : EMSGSIZE);
}

void LoopbackPeer::reset() {
  // l_onoff 1 with l_linger 0 makes close() drop unsent data and send RST instead of FIN.
  const linger abort{1, 0};
  setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close();
}

void LoopbackPeer::close() {
  if (socket_ >= 0) {
    ::close(socket_);
    // Marking the socket closed makes a second close(), or close() after reset(), do nothing.
    socket_ = -1;
  }
}

void LoopbackPeer::awaitClientClose() {
  // Discards what the client still sends; stops at recv 0 (client closed) or an error, or after 5
  // s with no byte.
  while (socket_ >= 0 && awaitReadable(socket_, fixtureWaitMs)) {
    char bytes[256];
    if (recv(socket_, bytes, sizeof bytes, 0) <= 0) {
      return;
    }
  }
}

LoopbackServer::LoopbackServer(Script script) : LoopbackServer(std::vector<Script>{script}) {}

LoopbackServer::LoopbackServer(std::vector<Script> scripts) {
  // Binding with port 0 lets the kernel choose a free port, which getsockname reads back. On any
  // failure port_ stays 0 and no thread starts, so join() has nothing to wait for.
  listenSocket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listenSocket_ < 0 ||
      bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listenSocket_, 1) != 0 ||
      getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "loopback server could not listen";
    return;
  }
  port_ = ntohs(address.sin_port);
  // Each accepted connection gets exactly one script, in order. If no client connects within the
  // wait, the remaining scripts never run.
  thread_ = std::thread([this, scripts = std::move(scripts)] {
    for (const Script& script : scripts) {
      if (!awaitReadable(listenSocket_, fixtureWaitMs)) {
        return;
      }
      const int client = accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        return;
      }
      LoopbackPeer peer(client);
      script(peer);
      peer.close();
    }
  });
}

LoopbackServer::~LoopbackServer() {
  // Joins first so the thread never polls or accepts on a listening socket already closed.
  join();
  if (listenSocket_ >= 0) {
    ::close(listenSocket_);
  }
}

void LoopbackServer::join() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

LoopbackServer::Script answering(std::vector<Received>& log,
                                 std::function<std::string(const std::string&)> reply) {
  return [&log, reply = std::move(reply)](LoopbackPeer& peer) {
    for (std::string command = peer.readCommand(); !command.empty(); command = peer.readCommand()) {
      log.push_back({command, Clock::now()});
      const std::string answer = reply(command);
      // An empty reply sends nothing, so a script can leave a command unanswered.
      if (!answer.empty()) {
        peer.send(answer);
      }
    }
  };
}

std::vector<std::string> commandsOf(const std::vector<Received>& log) {
  std::vector<std::string> commands;
  for (const Received& r : log) {
    commands.push_back(r.command);
  }
  return commands;
}

BoardLink linkTo(const LoopbackServer& server, int replyTimeoutMs, SocketOps& ops) {
  BoardLink link(LinkSettings{"127.0.0.1", server.port(), 2000, replyTimeoutMs}, ops);
  // Runs an empty action so the link has connected before the caller uses it.
  EXPECT_TRUE(runLinkAction(link, {}).done) << "cannot connect to the loopback server";
  return link;
}

std::optional<std::string> exchange(BoardLink& link, std::string_view command, int replyDelayMs) {
  const ActionOutcome& outcome =
      runLinkAction(link, {LinkStep::send(std::string(command), replyDelayMs)});
  // Only the first reply counts; outcome is read at once, before the link runs anything else.
  return outcome.replies.empty() ? std::nullopt : outcome.replies.front();
}

int FaultySocketOps::socket(int domain, int type, int protocol) {
  ++sockets;
  calls.emplace_back("socket");
  return SocketOps::socket(domain, type, protocol);
}

int FaultySocketOps::connect(int fd, const sockaddr* address, socklen_t length) {
  calls.emplace_back("connect");
  return SocketOps::connect(fd, address, length);
}

ssize_t FaultySocketOps::send(int fd, const void* bytes, std::size_t length, int flags) {
  ++sends;
  if (failSendErrno != 0) {
    errno = failSendErrno;
    return -1;
  }
  // failSendErrno takes precedence over the EAGAIN modes. sends is counted before this check, so
  // fullEveryOther fails sends 1, 3, 5 and lets 2, 4 through.
  if (alwaysFull || (fullEveryOther && sends % 2 == 1)) {
    errno = EAGAIN;
    return -1;
  }
  if (maxSendBytes > 0) {
    // Capping length makes the real send short, so the link sees a partial write.
    length = std::min(length, static_cast<std::size_t>(maxSendBytes));
  }
  return SocketOps::send(fd, bytes, length, flags);
}

int FaultySocketOps::close(int fd) {
  calls.emplace_back("close");
  return SocketOps::close(fd);
}

int FaultySocketOps::startLookUp(const std::string& name, int socketType) {
  ++lookups;
  // With lookUpFails no real lookup starts; lookUpAnswered(nullopt) answers with no address.
  const int fd =
      lookUpFails ? lookUpAnswered(std::nullopt) : SocketOps::startLookUp(name, socketType);
  if (fd >= 0) {
    calls.emplace_back("socket");  // the lookup's answer comes on one
  }
  return fd;
}

}  // namespace tastomat::test

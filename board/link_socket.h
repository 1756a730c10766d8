// SPDX-License-Identifier: MIT
// The socket steps the board link is made of: bounded waits that pump the wait hook, and the causes
// of failures.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <optional>
#include <string>

#include "board/board_link.h"
#include "board/monotonic.h"
#include "board/socket_ops.h"
#include "board/wait_hook.h"

namespace tastomat {

Nanoseconds deadlineAfter(int milliseconds);
// Whole milliseconds from now to the deadline, rounded up; zero or less once
// it has passed.
Nanoseconds msUntil(Nanoseconds deadline);
// A receive or send that found nothing to do yet (EAGAIN, EINTR).
bool isRetry(int error);
// A dotted IPv4 address is taken as it is (never looked up); anything else is
// looked up as a host name and its first IPv4 address is used.
std::optional<sockaddr_in> resolve(SocketOps& ops, const std::string& address, std::uint16_t port,
                                   int socketType);
bool setBlocking(int fd, bool blocking);
// Waits until fd is ready for events or the deadline passes, pumping the wait
// hook between slices. The poll's revents, or 0 at the deadline, -1 on error.
int awaitReady(SocketOps& ops, WaitHook* hook, int fd, short events, Nanoseconds deadline);
// The one place where socket errors become causes: of a connect, and of a
// send or receive on an open connection.
LinkCause connectCause(int error);
LinkCause streamCause(int error);
// The outcome of a non-blocking connect that poll says has finished.
LinkCause connectOutcome(SocketOps& ops, int fd);
// TCP_NODELAY and keep-alive on a new connection.
void tune(SocketOps& ops, int fd);

}  // namespace tastomat

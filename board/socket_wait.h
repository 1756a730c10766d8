// SPDX-License-Identifier: MIT
// waitSocket: one socket's readiness with a time-out, for a loop that has no window to wait with.
#pragma once

#include "board/socket_ops.h"

namespace tastomat {

// As poll(2) for one entry: waits up to timeoutMs (-1: without limit) for the
// events (POLLIN, POLLOUT) on fd. 1 with revents set, 0 after the time-out, -1
// with errno set (EINTR: a signal came). A failed connect shows POLLERR or
// POLLHUP; on Windows before 10 version 2004 it may show nothing, so a connect
// keeps its own time-out. With no socket (fd -1) it only waits, and a signal
// (on Windows a user APC queued to the thread) ends the wait early. Implemented
// by the platform's backend.
int waitSocket(int fd, short events, int timeoutMs, short& revents);

}  // namespace tastomat

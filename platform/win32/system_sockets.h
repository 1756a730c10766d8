// SPDX-License-Identifier: MIT
// Winsock's declarations, with the few POSIX names the board link's SocketOps contract uses.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <sys/types.h>  // ssize_t

#include <cerrno>

// Flags of the POSIX socket calls. Every socket of the link is non-blocking
// (SOCK_NONBLOCK below) and Windows raises no signal on a broken connection,
// so send and recv need neither of these.
#ifndef MSG_DONTWAIT
#define MSG_DONTWAIT 0
#endif
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif
// Flags of socket()'s type that SocketOps::socket carries out on Windows:
// FIONBIO, and a handle that child processes do not inherit.
#ifndef SOCK_NONBLOCK
#define SOCK_NONBLOCK 0x40000000
#endif
#ifndef SOCK_CLOEXEC
#define SOCK_CLOEXEC 0x20000000
#endif
// The errno names the C runtime lacks; SocketOps maps Winsock's errors to them.
#ifndef EHOSTDOWN
#define EHOSTDOWN WSAEHOSTDOWN
#endif

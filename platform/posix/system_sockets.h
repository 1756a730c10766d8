// SPDX-License-Identifier: MIT
// The POSIX socket declarations the board link's SocketOps and its waits are written against.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

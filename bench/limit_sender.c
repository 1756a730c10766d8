/* SPDX-License-Identifier: MIT */
/* The physical limit of a key press on this machine: one send, one blocking recv, one nanosleep. */
/*
 * tastomat_limit_sender PORT DURATION_MS COUNT makes COUNT presses of "Device 01"
 * EIN on 127.0.0.1:PORT, as the program does, with nothing else in between: no
 * window, no event loop, no deadline arithmetic, no slicing of the pause. What its
 * pauses miss by is what any sender on this machine misses by. The timer slack
 * is set as low as the program sets it for its pauses.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static const char *const commands[8] = {
    "setport 7.0 \\r\\n", "setport 8.0 \\r\\n", "setport 1.1 \\r\\n", "setport 3.1 \\r\\n",
    "setport 3.0 \\r\\n", "setport 1.0 \\r\\n", "setport 7.0 \\r\\n", "setport 8.0 \\r\\n",
};

static int number(const char *text, long *value) {
  char *end = NULL;
  *value = strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && *value >= 0;
}

int main(int argc, char **argv) {
  long port = 0;
  long durationMs = 0;
  long count = 0;
  if (argc != 4 || !number(argv[1], &port) || port < 1 || port > 65535 ||
      !number(argv[2], &durationMs) || !number(argv[3], &count)) {
    fputs("usage: tastomat_limit_sender PORT DURATION_MS COUNT\n", stderr);
    return 2;
  }
  const long halfMs = durationMs / 2;
  const long pauseMs[7] = {halfMs, halfMs, halfMs, durationMs, halfMs, halfMs, halfMs};

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in board;
  memset(&board, 0, sizeof board);
  board.sin_family = AF_INET;
  board.sin_port = htons((unsigned short)port);
  board.sin_addr.s_addr = htonl(INADDR_LOOPBACK); /* loopback only */
  if (fd < 0 || connect(fd, (const struct sockaddr *)&board, sizeof board) != 0) {
    perror("tastomat_limit_sender: connect");
    return 1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

  char reply[100];
  for (long press = 0; press < count; ++press) {
    for (int step = 0; step < 8; ++step) {
      const size_t length = strlen(commands[step]);
      if (send(fd, commands[step], length, MSG_NOSIGNAL) != (ssize_t)length ||
          recv(fd, reply, sizeof reply, 0) <= 0) {
        fputs("tastomat_limit_sender: the board went away\n", stderr);
        return 1;
      }
      if (step < 7) {
        const struct timespec pause = {pauseMs[step] / 1000, (pauseMs[step] % 1000) * 1000000L};
        nanosleep(&pause, NULL);
      }
    }
  }
  close(fd);
  return 0;
}

// SPDX-License-Identifier: MIT
// libFuzzer target: hostile replies through the board link, the input query and the displays.
//
// The "board" is the other end of a socket pair, handed to the link as its
// first connection; its answer to a command is written the moment the command
// has gone out (through the link's socket calls), and a late piece of it may
// follow before the next command. First, one action of one command per answer,
// run by the plain poll loop: the reply must be its own answer up to the line
// end, at most its first 100 bytes, never a left-over of an earlier one; an
// empty answer (no reply within the time-out) loses the link, after which
// nothing is sent. An answer without a line end is used, but the connection is
// renewed before the next command; this board takes no new connection (nor
// the reconnect that follows), so that next command finds the link lost and
// sends nothing. Then a whole input query, with the board's end left open,
// half-closed or closed: each input must show what analogText and
// digitalStateFor give for its own reply, or no reading (none came, or the
// board refused the command).
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_link.h"
#include "board/commands.h"
#include "board/input_query.h"
#include "board/link_loop.h"
#include "board/reply_check.h"
#include "panel/input_display.h"

namespace {

using tastomat::Reading;
using tastomat::Rgb;

class RecordingControls : public tastomat::Controls {
 public:
  std::map<int, std::string> texts;
  std::map<int, std::optional<Rgb>> colours;  // nullopt: the default colour
  void setEnabled(int, bool) override {}
  void setText(int controlId, const std::string& text) override { texts[controlId] = text; }
  void setTextColour(int controlId, Rgb colour) override { colours[controlId] = colour; }
  void resetTextColour(int controlId) override { colours[controlId] = std::nullopt; }
};

[[noreturn]] void fail(const char* what, const std::string& got, const std::string& expected) {
  std::fprintf(stderr, "%s: got %zu bytes '%s', expected %zu bytes '%s'\n", what, got.size(),
               got.c_str(), expected.size(), expected.c_str());
  std::abort();
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::abort();  // the socket pair holds far more than a fuzz input
    }
    done += static_cast<std::size_t>(n);
  }
}

// Answers each whole command with the next scripted answer. Its one
// connection is the link's end of the socket pair, connected at once; a
// reconnect fails at once, as for a board that is gone.
class FuzzBoard : public tastomat::SocketOps {
 public:
  int link = -1;  // until the link takes it
  int board = -1;
  std::vector<std::string> answers;
  std::size_t next = 0;
  std::string sent;

  int socket(int, int, int) override {
    if (link >= 0) {
      return std::exchange(link, -1);
    }
    errno = EACCES;
    return -1;
  }
  int startLookUp(const std::string&, int) override {
    errno = EACCES;
    return -1;
  }
  int connect(int, const sockaddr*, socklen_t) override { return 0; }
  // A socket pair has no peer address to compare with its own.
  int getpeername(int, sockaddr*, socklen_t*) override {
    errno = ENOTCONN;
    return -1;
  }
  ssize_t send(int fd, const void* bytes, std::size_t length, int flags) override {
    const ssize_t n = SocketOps::send(fd, bytes, length, flags);
    if (n > 0) {
      sent.append(static_cast<const char*>(bytes), static_cast<std::size_t>(n));
      if (sent.ends_with(tastomat::CommandTerminator) && next < answers.size() && board >= 0) {
        writeAll(board, answers[next++]);
      }
    }
    return n;
  }
};

// What one exchange gets from its own answer: the answer up to its line end,
// at most its first 100 bytes.
Reading replyTo(const std::string& answer) {
  if (answer.empty()) {
    return std::nullopt;
  }
  const std::size_t lineEnd = answer.find('\n');
  const std::size_t length = lineEnd == std::string::npos ? answer.size() : lineEnd + 1;
  return answer.substr(0, std::min(length, tastomat::replyAreaSize));
}

// An answer that stopped short of its line end: the link renews its
// connection before the next command.
bool renewsAfter(const std::string& answer) {
  return !answer.empty() && answer.find('\n') == std::string::npos;
}

// What the query shows of an input: its reply, unless the board refused it or
// the answer lacked its line end.
Reading readingOf(std::string_view command, const std::string& answer) {
  const Reading reply = replyTo(answer);
  if (!reply || renewsAfter(answer) ||
      tastomat::checkReply(command, *reply) == tastomat::LinkCause::CommandRefused) {
    return std::nullopt;
  }
  return reply;
}

std::string shown(const Reading& reading) {
  return reading ? *reading : std::string("(none)");
}

enum class BoardEnd { Open, HalfClosed, Closed };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return 0;
  }
  FuzzBoard ops;
  ops.link = ends[0];
  ops.board = ends[1];
  // A time-out of 0: an answer that is not there at once never comes.
  tastomat::BoardLink link(tastomat::LinkSettings{"127.0.0.1", 1, 0, 0}, ops);
  if (!tastomat::runLinkAction(link, {}).done) {
    std::abort();  // the socket pair is there at once
  }

  // 1. One exchange per answer, each perhaps followed by a late piece.
  bool lost = false;
  bool renew = false;
  const int chunks = input.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < chunks; ++i) {
    ops.answers.push_back(input.ConsumeRandomLengthString(260));
    const std::string latePiece = input.ConsumeRandomLengthString(260);
    const std::size_t sentBefore = ops.sent.size();
    const tastomat::ActionOutcome& outcome = tastomat::runLinkAction(
        link, {tastomat::LinkStep::send(std::string(tastomat::getAdc1Command))});
    const Reading reply = outcome.replies.front();
    if (!lost && renew) {
      lost = true;  // the renewal cannot connect
      ops.next = ops.answers.size();
    }
    const Reading expected = lost ? std::nullopt : replyTo(ops.answers.back());
    if (reply != expected) {
      fail("exchange", shown(reply), shown(expected));
    }
    if (lost && ops.sent.size() != sentBefore) {
      fail("a command on a lost link", ops.sent.substr(sentBefore), "");
    }
    lost = lost || !reply;
    renew = renewsAfter(ops.answers.back());
    if (lost) {
      ops.next = ops.answers.size();  // the rest of the script belongs to no command
    } else {
      writeAll(ops.board, latePiece);
    }
  }

  // 2. One input query.
  ops.answers.clear();
  ops.next = 0;
  for (int i = 0; i < 4; ++i) {
    ops.answers.push_back(input.ConsumeRandomLengthString(260));
  }
  const auto boardEnd = static_cast<BoardEnd>(input.ConsumeIntegralInRange<int>(0, 2));
  if (boardEnd == BoardEnd::HalfClosed) {
    ::shutdown(ops.board, SHUT_WR);
  } else if (boardEnd == BoardEnd::Closed) {
    ::close(ops.board);
    ops.board = -1;
  }
  tastomat::InputDisplay display;
  const char* const states[] = {"---", "OFFEN", "GESCHLOSSEN"};
  display.digitalState[0] = states[input.ConsumeIntegralInRange<int>(0, 2)];
  display.digitalState[1] = input.ConsumeRandomLengthString(12);
  const tastomat::InputDisplay before = display;
  const tastomat::PanelSettings settings;
  const tastomat::InputReadings readings =
      tastomat::readingsOf(tastomat::runLinkAction(link, tastomat::queryAction(0)));
  RecordingControls controls;
  tastomat::showReadings(readings, display, settings, controls);

  // Each input's own reply, up to the first that did not come; none for one
  // the board refused, which the query goes on after.
  const std::string_view queried[] = {tastomat::getAdc1Command, tastomat::getAdc2Command,
                                      tastomat::getPort1Command, tastomat::getPort2Command};
  Reading expected[4];
  bool answered = !lost && !renew && boardEnd == BoardEnd::Open;
  bool reached = answered;
  for (std::size_t i = 0; i < 4 && answered; ++i) {
    const Reading reply = replyTo(ops.answers[i]);
    expected[i] = readingOf(queried[i], ops.answers[i]);
    answered = reply.has_value() && (i == 3 || !renewsAfter(ops.answers[i]));
    reached = reached && answered && expected[i].has_value();
  }
  if (readings.reached != reached) {
    fail("reached", readings.reached ? "yes" : "no", reached ? "yes" : "no");
  }
  for (std::size_t row = 0; row < 2; ++row) {
    const Reading& analog = expected[row];
    const Reading& digital = expected[2 + row];
    if (readings.analog[row] != analog || readings.digital[row] != digital) {
      fail("readings", shown(readings.analog[row]) + " " + shown(readings.digital[row]),
           shown(analog) + " " + shown(digital));
    }
    const std::string value =
        analog ? tastomat::analogText(*analog, settings.adcFactor[row], settings.roundingScale[row],
                                      settings.shownChars[row])
               : "--.--";
    if (controls.texts[tastomat::analogValueIds[row]] != value ||
        controls.colours[tastomat::analogValueIds[row]].has_value() != analog.has_value()) {
      fail("analog display", controls.texts[tastomat::analogValueIds[row]], value);
    }
    const std::string state =
        digital ? tastomat::digitalStateFor(*digital, before.digitalState[row],
                                            before.openText[row], before.closedText[row])
                : "---";
    if (controls.texts[tastomat::digitalStateIds[row]] != state) {
      fail("digital display", controls.texts[tastomat::digitalStateIds[row]], state);
    }
    const std::optional<Rgb> colour = !digital ? std::nullopt
                                      : state == before.closedText[row]
                                          ? std::optional<Rgb>(settings.colourClosed)
                                          : std::optional<Rgb>(settings.colourOther);
    if (controls.colours[tastomat::digitalStateIds[row]] != colour) {
      fail("digital colour", state, "");
    }
  }
  for (std::size_t row = 2; row < 4; ++row) {
    if (controls.texts[tastomat::analogValueIds[row]] != "--.--" ||
        controls.texts.count(tastomat::digitalStateIds[row]) != 0) {
      fail("rows 3 and 4", controls.texts[tastomat::analogValueIds[row]], "--.--");
    }
  }
  link.close();
  if (ops.board >= 0) {
    ::close(ops.board);
  }
  return 0;
}

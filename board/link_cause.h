// SPDX-License-Identifier: MIT
// LinkCause: why a connect failed or a link was lost, and the LinkObserver that hears of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tastomat {

// Classified in one place (here) from the socket calls' results.
enum class LinkCause {
  None,
  NotResolved,       // the address is no dotted IPv4 and the host-name lookup found none
  Refused,           // nobody listens on the port (ECONNREFUSED)
  TimedOut,          // the connect did not finish within its time-out
  Unreachable,       // no route to the board (EHOSTUNREACH, ENETUNREACH, ...)
  ConnectFailed,     // any other connect error
  SocketFailed,      // no socket could be made
  SelfConnected,     // the connect met its own socket (loopback, no listener)
  Ended,             // the board ended the stream
  Reset,             // the board reset the connection (ECONNRESET, EPIPE)
  StoppedAnswering,  // the kernel gave up on an open connection (ETIMEDOUT)
  ReceiveFailed,     // any other receive error
  NoReply,           // no reply within the reply time-out
  SendFailed,        // the command could not go out whole in time
  Flooded,           // the board keeps sending what nobody asked for
  Renewed,           // a reply without its line end: the connection is not reused
  Cancelled,         // the program ends: a connect in flight is given up
  CommandRefused,    // the board answered NAK: it did not carry the command out
  UnfitReply,        // a reply its command does not allow (or one cut off before its line end)
};

// A short English name for the log ("connection refused").
const char* causeName(LinkCause cause);
// The cause and, when a system call gave one, the system's own text.
std::string causeText(LinkCause cause, int systemError);

// The causes of the errno of a failed connect, receive or send.
LinkCause connectCause(int error);
LinkCause receiveCause(int error);
LinkCause sendCause(int error);

// Sees what goes over the link, for the log and the tests. Every call has a
// default that does nothing. systemError is the errno behind a cause, 0 when
// none (a time-out, an end of stream).
class LinkObserver {
 public:
  LinkObserver() = default;
  LinkObserver(const LinkObserver&) = default;
  LinkObserver& operator=(const LinkObserver&) = default;
  virtual ~LinkObserver() = default;
  // A connect finished: cause None on success.
  virtual void connected(LinkCause /*cause*/, int /*systemError*/) {}
  // A connect goes out from another local port than the first it wanted,
  // which this host would not give (systemError). `givenUp`: that port's
  // connection was given up, so the board may keep its slot until a SYN from
  // there comes.
  virtual void portPassedOver(std::uint16_t /*port*/, int /*systemError*/, bool /*givenUp*/) {}
  // A command went out whole.
  virtual void sent(std::string_view /*command*/) {}
  // Its reply, as read.
  virtual void replied(std::string_view /*command*/, std::string_view /*reply*/) {}
  // That reply is not one its command allows: CommandRefused or UnfitReply.
  // A command that switches an output ends its action there.
  virtual void replyFailed(LinkCause /*cause*/, std::string_view /*command*/,
                           std::string_view /*reply*/) {}
  // Bytes that came after a reply's line end, or before a command was sent,
  // were thrown away: they are nobody's reply.
  virtual void discarded(std::size_t /*bytes*/) {}
  // The link was given up while this command was in flight (empty: between
  // commands). Renewed names the command whose reply lacked its line end.
  virtual void lost(LinkCause /*cause*/, std::string_view /*command*/, int /*systemError*/) {}
  // An interrupted action is done again on a new connection.
  virtual void redo() {}
  // The link starts a try of its own to release key outputs left on; the
  // connect and the commands that follow belong to it.
  virtual void releaseTry() {}
  // Key outputs left on after a lost link were switched off (true), or a try
  // to switch them off failed (false), with its cause.
  virtual void released(bool /*done*/, LinkCause /*cause*/, int /*systemError*/) {}
};

}  // namespace tastomat

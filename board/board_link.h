// SPDX-License-Identifier: MIT
// BoardLink: the one TCP link to the board, one reply per command (its own), reconnect and redo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "board/output_shadow.h"
#include "board/socket_ops.h"
#include "board/wait_hook.h"

namespace tastomat {

inline constexpr std::size_t replyAreaSize = 100;

// A board stays quiet while idle; keep-alive probes notice one that vanished
// (unplugged, switched off) within idle + interval x count seconds.
inline constexpr int keepAliveIdleS = 2;
inline constexpr int keepAliveIntervalS = 1;
inline constexpr int keepAliveCount = 3;

// The open TCP connection to the board, or none. It closes its socket when it
// goes; moving hands the socket on.
class BoardConnection {
 public:
  BoardConnection() = default;
  BoardConnection(int socket, SocketOps& ops) : socket_(socket), ops_(&ops) {}
  BoardConnection(BoardConnection&& other) noexcept;
  BoardConnection& operator=(BoardConnection&& other) noexcept;
  BoardConnection(const BoardConnection&) = delete;
  BoardConnection& operator=(const BoardConnection&) = delete;
  ~BoardConnection() { close(); }

  bool isOpen() const { return socket_ >= 0; }
  int socket() const { return socket_; }
  // Closes the socket; nothing is sent first. Safe on a connection that is none.
  void close();
  // Hands the socket over without closing it; the connection is none afterwards.
  int release() { return std::exchange(socket_, -1); }

 private:
  int socket_ = -1;
  SocketOps* ops_ = nullptr;
};

// Why a connect failed or a link was lost, classified in one place from the
// socket calls' results.
enum class LinkCause {
  None,
  NotResolved,    // the address is no dotted IPv4 and the host-name lookup found none
  Refused,        // nobody listens on the port (ECONNREFUSED)
  TimedOut,       // the connect did not finish within its time-out
  Unreachable,    // no route to the board (EHOSTUNREACH, ENETUNREACH)
  ConnectFailed,  // any other connect error
  SocketFailed,   // no socket could be made, or set up
  Ended,          // the board ended the stream
  Reset,          // the board reset the connection (ECONNRESET, EPIPE)
  NoReply,        // no reply within the reply time-out
  SendFailed,     // the command could not go out whole in time
  Flooded,        // the board keeps sending what nobody asked for
  WaitFailed,     // poll failed
  Renewed,        // a reply without its line end: the connection is not reused
};

// A short English name for the log ("refused", "no reply").
const char* causeName(LinkCause cause);

// Sees what goes over the link, for the log and the tests. Every call has a
// default that does nothing.
class LinkObserver {
 public:
  LinkObserver() = default;
  LinkObserver(const LinkObserver&) = default;
  LinkObserver& operator=(const LinkObserver&) = default;
  virtual ~LinkObserver() = default;
  // A connect finished: cause None on success.
  virtual void connected(LinkCause /*cause*/) {}
  // A command went out whole.
  virtual void sent(std::string_view /*command*/) {}
  // Its reply, as read.
  virtual void replied(std::string_view /*command*/, std::string_view /*reply*/) {}
  // The link was given up while this command was in flight (empty: between commands).
  virtual void lost(LinkCause /*cause*/, std::string_view /*command*/) {}
  // An interrupted action is done again on a new connection.
  virtual void redo() {}
  // The link starts a try of its own to release key outputs left on; the
  // connect and the commands that follow belong to it.
  virtual void releaseTry() {}
  // Key outputs left on after a lost link were switched off (true), or a try
  // to switch them off failed (false), with its cause.
  virtual void released(bool /*done*/, LinkCause /*cause*/) {}
};

// Where the board is and how long to wait for it.
struct LinkSettings {
  std::string address;  // dotted IPv4 (never looked up) or a host name
  std::uint16_t port = 0;
  int connectTimeoutMs = 5000;
  // For the first piece of a reply after its command, and for each further
  // piece after the last; also bounds sending one command.
  int replyTimeoutMs = 3000;
  // While key outputs may be left on after a lost link, the link tries to
  // release them on its own: first after this, then twice as long each time,
  // up to the longest.
  int releaseFirstRetryMs = 2000;
  int releaseLongestRetryMs = 10'000;
};

// What a press or a query tells about its key outputs when it could not finish.
enum class KeyState {
  Released,   // no key output may be on
  MayBeHeld,  // a key may still be down; the link releases it as soon as it can
};

// The link owns the settings and the connection. Every wait in it is bounded
// and calls the wait hook at least every 10 ms, so the window stays painted.
//
// A link is lost when the board ends the stream or resets it, a send fails or
// cannot finish, no reply comes within the reply time-out, or keep-alive finds
// the board gone. A lost link is closed at once; the next action meets a
// closed link and opens a new connection (perform).
//
// Fail-safe outputs: the link keeps a shadow of the key outputs it may have
// set. When it was lost while any may be on (or nothing is known of them),
// the first commands on the next connection switch them off,
// channels before rows, before anything else goes out. Until that has been
// answered, releaseStep() tries on its own without blocking.
class BoardLink {
 public:
  BoardLink() : BoardLink(LinkSettings{}) {}
  explicit BoardLink(LinkSettings settings, SocketOps& ops = posixSocketOps());
  BoardLink(BoardLink&&) noexcept;
  BoardLink& operator=(BoardLink&&) noexcept;
  BoardLink(const BoardLink&) = delete;
  BoardLink& operator=(const BoardLink&) = delete;
  ~BoardLink();

  const LinkSettings& settings() const { return settings_; }
  void setObserver(LinkObserver* observer) { observer_ = observer; }
  // What the link's waits do meanwhile (keep the window painted); none: just wait.
  void setWaitHook(WaitHook* hook) { hook_ = hook; }
  // Pauses as sleepMs does, running the link's wait hook.
  void sleep(int milliseconds) const;
  // Asked before a reconnect and redo: false once the program is closing.
  void setMayRetry(std::function<bool()> mayRetry) { mayRetry_ = std::move(mayRetry); }

  // Closes any open connection first (the board serves very few), then resolves
  // the address (dotted IPv4 taken as is, otherwise the first IPv4 address of a
  // host-name lookup) and opens one new connection, giving up after the connect
  // time-out. The socket is blocking, TCP_NODELAY, with keep-alive. When key
  // outputs may be left on, they are released on it first; a release that is
  // not answered fails the connect.
  bool connect();
  // Why the last connect or exchange failed; None after success.
  LinkCause lastCause() const { return lastCause_; }
  // Whether the board took the last connect, even if its release then failed.
  bool lastConnectAccepted() const { return accepted_; }
  bool isConnected() const { return connection_.isOpen(); }
  void close();
  // Takes an already open connection (a test's socket pair, say).
  void attach(BoardConnection connection) { connection_ = std::move(connection); }

  // One exchange on the open connection:
  //  1. after a reply that came without its line end, the connection is
  //     renewed first, so nothing late is read as this command's reply;
  //  2. bytes already waiting are left-overs of an earlier, late or over-long
  //     reply: they are discarded (an end of stream or error here: lost);
  //  3. the command goes out whole, over short sends and a full send buffer,
  //     within the reply time-out, or the link is lost (never half a command
  //     and carry on);
  //  4. with a reply delay, sleepMs(replyDelayMs);
  //  5. the reply is what arrives up to its line end, at most 100 bytes, each
  //     piece within the reply time-out of the command or of the piece before.
  //     A reply still without its line end then is used as it is. A reply over
  //     100 bytes gives its first 100; the rest is a left-over for step 2.
  // nullopt: the link is lost (closed now), or was closed already.
  std::optional<std::string> exchange(std::string_view command,
                                      std::optional<int> replyDelayMs = std::nullopt);
  // Whether the last exchange's command went out whole (answered or not).
  bool lastCommandWentOut() const { return lastWentOut_; }

  // Runs an action's exchanges; when the link is lost (now or before), closes
  // it, opens one new connection and runs the action again from its start. At
  // most one reconnect per call, and none once mayRetry says no. False: the
  // board could not be reached.
  bool perform(const std::function<bool()>& attempt);

  // --- fail-safe outputs ------------------------------------------------------
  const OutputShadow& outputs() const { return shadow_; }
  // Nothing is known of the key outputs (a new run): release them all on the
  // next connection.
  void assumeKeyOutputsUnknown();
  // Key outputs may be left on and have not been released yet.
  bool releaseDue() const { return releaseDue_; }
  KeyState keyState() const {
    return releaseDue_ && shadow_.anyKeyOutputMayBeOn() ? KeyState::MayBeHeld : KeyState::Released;
  }
  // How long the caller may wait before releaseStep() has work: longestMs when
  // there is none.
  int releaseWaitMs(int longestMs) const;
  // Moves a due release on without blocking: starts a connect when its try is
  // due, looks whether it finished, sends the next release command, reads its
  // reply. Call it again after releaseWaitMs().
  void releaseStep();

 private:
  struct ReleaseTry;

  std::optional<int> openSocket();
  bool finishConnect(int fd);
  bool releaseOnConnection();
  bool discardLeftovers();
  bool sendWhole(std::string_view command);
  std::optional<std::string> receiveReply();
  void lose(LinkCause cause, std::string_view command);
  void scheduleReleaseTry(bool failedTry);
  void endReleaseTry();
  void fail(LinkCause cause) { lastCause_ = cause; }
  // The observer, or one that takes the reports and does nothing.
  LinkObserver& report() const;
  // The key outputs are off: nothing is due any more.
  void releaseDone();

  LinkSettings settings_;
  SocketOps* ops_;
  LinkObserver* observer_ = nullptr;
  WaitHook* hook_ = nullptr;
  std::function<bool()> mayRetry_;
  BoardConnection connection_;
  std::array<char, replyAreaSize> area_{};
  LinkCause lastCause_ = LinkCause::None;
  bool lastWentOut_ = false;
  bool accepted_ = false;
  bool renewBeforeNext_ = false;
  OutputShadow shadow_;
  bool releaseDue_ = false;
  std::int64_t nextReleaseTryNs_ = 0;
  int releaseRetryMs_ = 0;
  std::unique_ptr<ReleaseTry> releaseTry_;  // a background try in progress
};

}  // namespace tastomat

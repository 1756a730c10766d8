// SPDX-License-Identifier: MIT
// BoardLink: the one TCP link to the board as a non-blocking machine, one reply per command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/link_action.h"
#include "board/link_cause.h"
#include "board/link_clock.h"
#include "board/output_shadow.h"
#include "board/socket_ops.h"

namespace tastomat {

inline constexpr std::size_t replyAreaSize = 100;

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
  // Closes it so that nothing of it reaches the board any more (see
  // abortSocket): for a connection that is given up.
  void abort();

 private:
  int socket_ = -1;
  SocketOps* ops_ = nullptr;
};

// Where the board is and how long to wait for it.
struct LinkSettings {
  std::string address;  // dotted IPv4 (never looked up) or a host name
  std::uint16_t port = 0;
  int connectTimeoutMs = 5000;
  // From a command's send (and its reply delay) to its reply's line end,
  // however the reply's pieces are spaced; also bounds sending one command.
  int replyTimeoutMs = 3000;
  // While the board is away, the link's own tries (and the automatic ones of
  // whoever asks mayTryOnItsOwn) wait this long after a failure, then twice as
  // long each time, up to the longest.
  int retryFirstMs = 1000;
  int retryLongestMs = 5000;
  // The local ports a new connection binds, in turn, after the port of the
  // link's last connection. The board keeps the slot of a client that
  // vanished until it is switched off, and has three; a SYN from a port it
  // still holds frees that slot. With a port of its own the program reclaims
  // the slot of a connection it gave up, also one of an earlier run (a
  // command that ended, a panel that was killed). Outside the ephemeral range
  // that Linux hands out to other programs.
  std::vector<std::uint16_t> localPorts = {61290, 61291, 61292, 61293};
};

// What a press or a query tells about its key outputs when it could not finish.
enum class KeyState {
  Released,   // no key output may be on
  MayBeHeld,  // a key may still be down; the link releases it as soon as it can
};

// The link never blocks and never waits by itself: it says what it waits for
// (wait()), and whoever drives it (the program's event loop, a test's fake
// loop, a plain poll loop) calls advance() when the socket is ready or the
// deadline has come. Every exchange runs through one path:
//  1. after a reply that came without its line end, the connection is renewed
//     first, so nothing late is read as this command's reply;
//  2. bytes already waiting are left-overs of an earlier, late or over-long
//     reply: they are discarded (an end of stream or error here: lost);
//  3. the command goes out whole in one send (the board parses each TCP
//     segment on its own), waiting for room in a full send buffer within the
//     reply time-out; a send that takes only part of it loses the link;
//  4. after the step's reply delay, the reply is what arrives up to its line
//     end, within one reply time-out of the command's send and delay, however
//     its pieces are spaced. A reply still without its line end then is the
//     command's reply all the same, and fails its check (no reading). A
//     reply over 100 bytes gives its first 100; its rest up to the line end,
//     and whatever comes after that, is thrown away;
//  5. the reply is checked against what its command allows (reply_check.h).
//     A setport that the board refused or answered wrongly ends its action
//     there (what follows relies on it), and what may be on is let go at once
//     on the same connection; a release that fails so stays owed. A refused
//     query costs only its own reading.
//
// A link is lost when the board ends or resets the stream, a send fails or
// cannot finish, or no reply comes within the reply time-out. There is no
// keep-alive: the board's stack never answers a probe, so an idle link stays
// open as long as nobody uses it, and a board that vanished meanwhile is
// found by the next exchange.
//
// A connection given up (lost, or due for renewal, or closed in the middle of
// an exchange) is aborted: no command of it reaches the board later, and the
// next connect binds its local port, so that the board drops the slot it may
// still hold for it. A connection that ends quietly closes normally. A host
// name is looked up on a thread of its own, within the connect time-out.
//
// An action that finds the link open and loses it is run once more from its
// start on one new connection (outputs are levels: a repeated press is safe);
// an action that finds it closed connects once. Fail-safe outputs: the link
// keeps a shadow of the key outputs it may have set; when it was lost while
// any may be on (or nothing is known of them), the first commands on the next
// connection switch them off, channels before rows; so do they when the
// board refused or did not acknowledge a command that lets go of a key. While
// that is owed and no action runs, the link tries on its own, on one back-off
// schedule shared with the automatic tries of its user: never two connects at
// once, never a try without a wait. No action's step runs while a release
// before it failed: two keys are never down at once.
class BoardLink {
 public:
  BoardLink() : BoardLink(LinkSettings{}) {}
  explicit BoardLink(LinkSettings settings, SocketOps& ops = posixSocketOps(),
                     const LinkClock& clock = monotonicClock());
  BoardLink(BoardLink&&) noexcept;
  BoardLink& operator=(BoardLink&&) noexcept;
  BoardLink(const BoardLink&) = delete;
  BoardLink& operator=(const BoardLink&) = delete;
  ~BoardLink();

  const LinkSettings& settings() const { return settings_; }
  const LinkClock& clock() const { return *clock_; }
  void setObserver(LinkObserver* observer) { observer_ = observer; }
  // Asked before a reconnect and redo: false once the program is closing.
  void setMayRetry(std::function<bool()> mayRetry) { mayRetry_ = std::move(mayRetry); }

  // --- driving ---------------------------------------------------------------
  // Starts an action; its outcome is there once busy() is false. One action at
  // a time: starting another while one runs is a caller's error and ignored.
  // A try of the link's own that is under way becomes the action's.
  void start(LinkAction action);
  bool busy() const { return run_.has_value() && !run_->own; }
  const ActionOutcome& outcome() const { return outcome_; }
  LinkWait wait() const;
  // The socket reported revents (0: a deadline came, or nothing at all).
  void advance(short revents);
  // The program ends: a connect in flight is given up, no reconnect, redo or
  // try of its own follows; a key that may be down stays owed its release.
  // Commands in flight still get their replies. An action started afterwards
  // may still connect once (the last release).
  void stop();

  // --- state -----------------------------------------------------------------
  bool isConnected() const { return connection_.isOpen(); }
  // Closes the connection and gives up any run; a key that may be down is
  // owed a release on the next connection.
  void close();
  // Whether an automatic try (nobody asked) may reach for the board now: it is
  // connected, or the back-off after the last failure has run out.
  bool mayTryOnItsOwn() const;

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

 private:
  enum class Phase { Idle, Connecting, Sending, ReplyDelay, Receiving, Pausing };
  // One queued step of a run on its connection: the release owed first, then
  // the action's steps.
  struct Queued {
    LinkStep step;
    std::optional<std::size_t> actionIndex;  // none: a release command
  };
  struct Run {
    LinkAction action;
    bool own = false;           // the link's own try to release keys; nobody waits for it
    bool mayReconnect = false;  // the one reconnect of an action that found the link open
    bool redo = false;
    bool resumeAfterRenewal = false;
    std::vector<Queued> queue;
    std::size_t at = 0;
    // Why an action step failed its reply check: the action's steps ended
    // there (a refused query only loses its reading).
    LinkCause failure = LinkCause::None;
    // Why a command of the release in progress failed its reply check.
    LinkCause releaseFailure = LinkCause::None;
    // Whether the step in flight may have been carried out in an earlier run.
    bool actedBefore = false;
  };

  void beginConnect();
  void connectTo(const sockaddr_in& target);
  void onLookUp(short revents);
  void onConnecting(short revents);
  void beginOnConnection();
  void nextStep();
  void beginSend();
  void trySend();
  void beginReceive();
  void tryReceive();
  void replyComplete();
  void actionStepFailed(LinkCause cause);
  bool releaseEnded();
  bool discardLeftovers();
  void lose(LinkCause cause, int systemError);
  void connectFailed(LinkCause cause, int systemError);
  void giveUpConnection();
  void interrupted(LinkCause cause);
  void finishRun(bool done, LinkCause cause);
  void backOff();
  void releaseDone();
  void setDeadlineAfter(int milliseconds);
  const std::string& commandInFlight() const;
  // The observer, or one that takes the reports and does nothing.
  LinkObserver& report() const;

  LinkSettings settings_;
  SocketOps* ops_;
  const LinkClock* clock_;
  LinkObserver* observer_ = nullptr;
  std::function<bool()> mayRetry_;
  bool stopping_ = false;

  BoardConnection connection_;
  BoardConnection connecting_;  // while resolving_: the host-name lookup's answer socket
  bool resolving_ = false;
  std::uint16_t keptPort_ = 0;    // the last connection's local port; 0: none yet
  bool keptPortGivenUp_ = false;  // its connection was given up, not closed
  bool renewBeforeNext_ = false;
  std::string renewedCommand_;  // whose reply lacked its line end

  Phase phase_ = Phase::Idle;
  Nanoseconds deadline_ = 0;
  Nanoseconds replyDeadline_ = 0;  // the command in flight's reply time-out
  std::optional<Run> run_;
  ActionOutcome outcome_;
  std::string reply_;

  OutputShadow shadow_;
  bool releaseDue_ = false;
  int retryMs_ = 0;  // 0: no failure since the board last answered
  Nanoseconds nextTryAt_ = 0;
};

}  // namespace tastomat

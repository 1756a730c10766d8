// SPDX-License-Identifier: MIT
// CallPipeService: the panel's offer on Windows, where there is no session bus: the name is a mutex
// of the session, the calls come through a named pipe only the same user can open.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/session_objects.h"

namespace tastomat::win32 {

// The Windows twin of the Qt platform's BusService, for the panel's event loop:
//
// - offer() asks for the name, a mutex Local\<busName> (never waiting: the
//   name's holder is the panel or a tastomat-ctl for the length of its action),
//   and opens the pipe \\.\pipe\<busName>-<session id> (callPipeName), first
//   instance only, local clients only, the user and SYSTEM alone may open it.
// - All pipe I/O is overlapped on one manual-reset event, readyEvent(): the
//   loop waits on it among its other handles and calls pump() when it is set.
//   Each new read, write or connect resets that event, also when another
//   instance's I/O has just set it: whatever starts I/O looks again after.
//   pump() takes in what has come and hands each new call to onCall, which
//   queues it like a click (call/started/answer messages: call_message.h).
// - started() tells the caller that its call starts now, before anything of
//   it goes to the board; answer() sends the one answer.
//
// A mutex is owned by a thread: offer(), ownsName() and shutdown() belong on
// the thread of the event loop.
class CallPipeService {
 public:
  explicit CallPipeService(std::function<void(const RemoteCall&)> onCall);
  CallPipeService(const CallPipeService&) = delete;
  CallPipeService& operator=(const CallPipeService&) = delete;
  ~CallPipeService();

  // NoBus when the name's mutex cannot be made at all (or readyEvent could
  // not); Owned when the name is ours now; Waiting while another holds it.
  BusClaim offer(const CallOffer& offer);
  // Whether the name is ours now; takes it if it has become free.
  bool ownsName();
  // Set when pipe I/O has moved on; pump() resets it.
  HANDLE readyEvent() const { return ready_.get(); }
  void pump();
  // True once the word is in the pipe, ahead of anything that could tell the
  // caller otherwise; false when it cannot be given (the caller went, or
  // reads nothing for seconds): then the call must not run.
  bool started(std::uint64_t callId);
  // While set, every call taken in gets the offer's busy answer at once (a
  // message box waits for the user).
  void setAskingUser(bool asking) { askingUser_ = asking; }
  // The offer's busy answer to a call taken in already.
  void refuseBusy(std::uint64_t callId);
  // An id answered already, or never given, does nothing.
  void answer(std::uint64_t callId, const CallAnswer& answer);
  // Every call not yet answered gets the offer's refusal, the pipe closes, the
  // name is given up. Safe to call twice.
  void shutdown();

 private:
  struct Instance;
  bool openListener();
  bool connect(Instance& instance);
  void ensureListener();
  void cancelRetry();
  void wakeIfDone();
  void advance(Instance& instance);
  void advanceRead(Instance& instance);
  void advanceWrite(Instance& instance);
  void take(Instance& instance, const std::string& bytes);
  Instance* send(std::uint64_t callId, std::string message);
  void close(Instance& instance);

  std::function<void(const RemoteCall&)> onCall_;
  CallOffer offer_;
  bool offered_ = false;
  OwnedHandle ready_;
  OwnedHandle name_;
  bool owned_ = false;
  bool askingUser_ = false;
  std::vector<std::unique_ptr<Instance>> instances_;  // OVERLAPPEDs must not move
  HANDLE retryTimer_ = nullptr;                       // a timer-queue timer, while one is due
  std::map<std::uint64_t, Instance*> unanswered_;
  std::uint64_t lastCallId_ = 0;
};

}  // namespace tastomat::win32

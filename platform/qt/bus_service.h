// SPDX-License-Identifier: MIT
// BusService: the panel's offer on the session bus (QtDBus): one object whose methods each queue a
// call, held until the program answers it, and the bus name asked for behind whoever holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QThread>

#include "platform/platform.h"

namespace tastomat {

class OfferedObject;

// Lives on the main thread, on the process's session-bus connection. A call
// matching the offer is handed to onCall (which queues it) as it is taken from
// Qt's event queue, so calls keep their place among clicks: whatever runs Qt's
// loop (a wait for an event, the wait during an action, a message box) takes
// them in.
//
// Nothing here waits for the bus on the main thread: the connection is made
// on a short-lived thread of its own (QtDBus has no other way to connect
// without blocking), the name is asked for with an asynchronous call, and
// the answers come through Qt's event queue.
class BusService {
 public:
  explicit BusService(std::function<void(const RemoteCall&)> onCall);
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  ~BusService();

  // Connects, registers the object at offer.objectPath, then asks for
  // offer.busName in the queue of the name, never taking it over. Returns at
  // once (Asking); claim() tells how it went: NoBus when there is no session
  // bus, the path is taken or the bus refuses the name. An offer made while
  // one stands withdraws that one first (as shutdown()).
  BusClaim offer(const CallOffer& offer);
  BusClaim claim() const { return claim_; }
  // While set, every call taken in gets the offer's busy answer at once.
  void setAskingUser(bool asking) { askingUser_ = asking; }
  // The offer's busy answer to a call taken in already.
  void refuseBusy(std::uint64_t callId);
  // Sends the caller the offer's started signal, then a call to the bus
  // behind it: once that is answered, the bus has the signal in the caller's
  // queue, ahead of anything it tells the caller of this connection later.
  // None: the signal could not be sent (an id unknown, no bus).
  std::optional<QDBusPendingCall> tellStarted(std::uint64_t callId);
  // Sends the call's answer (i code, s message, as inputs); an id answered
  // already, or never given, does nothing.
  void answer(std::uint64_t callId, const CallAnswer& answer);
  // Every call not yet answered (also one still in Qt's queue) gets the
  // offer's refusal; the object goes, the name is given up. Later calls get
  // the bus's UnknownObject (or, once the name is free, ServiceUnknown).
  void shutdown();

 private:
  void connected();
  void requestName();
  void take(const QDBusMessage& message);

  std::function<void(const RemoteCall&)> onCall_;
  CallOffer offer_;
  QString busName_;
  QString objectPath_;
  std::unique_ptr<OfferedObject> object_;  // while an offer stands
  std::unique_ptr<QThread> connector_;     // while the connection is made
  BusClaim claim_ = BusClaim::NoBus;
  bool registered_ = false;  // the object is on the bus
  bool nameAsked_ = false;
  bool closing_ = false;     // shutting down: calls still coming in are refused at once
  bool askingUser_ = false;  // a message box shows
  std::uint64_t lastCallId_ = 0;
  std::map<std::uint64_t, QDBusMessage> unanswered_;
};

}  // namespace tastomat

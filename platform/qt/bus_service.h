// SPDX-License-Identifier: MIT
// BusService: the panel's offer on the session bus (QtDBus): one object whose methods each queue a
// call, held until the program answers it, and the bus name asked for behind whoever holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QDBusMessage>
#include <QString>

#include "platform/platform.h"

namespace tastomat {

class OfferedObject;

// Lives on the main thread, on the process's session-bus connection. A call
// matching the offer is handed to onCall (which queues it) as it is taken from
// Qt's event queue, so calls keep their place among clicks: whatever runs Qt's
// loop (a wait for an event, the wait during an action, a message box) takes
// them in.
class BusService {
 public:
  explicit BusService(std::function<void(const RemoteCall&)> onCall);
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  ~BusService();

  // Registers the object at offer.objectPath, then asks for offer.busName in
  // the queue of the name, never taking it over. NoBus when there is no session
  // bus, the path is taken or the bus refuses the name. An offer made while one
  // stands withdraws that one first (as shutdown()).
  BusClaim offer(const CallOffer& offer);
  // Whether the name is this connection's now (NameAcquired / NameLost as
  // they were taken from Qt's event queue).
  bool ownsName() const { return owned_; }
  // Sends the call's answer (i code, s message, as inputs); an id answered
  // already, or never given, does nothing.
  void answer(std::uint64_t callId, const CallAnswer& answer);
  // Every call not yet answered (also one still in Qt's queue) gets the
  // offer's refusal; the object goes, the name is given up. Later calls get
  // the bus's UnknownObject (or, once the name is free, ServiceUnknown).
  void shutdown();

 private:
  void take(const QDBusMessage& message);

  std::function<void(const RemoteCall&)> onCall_;
  CallOffer offer_;
  QString busName_;
  QString objectPath_;
  std::unique_ptr<OfferedObject> object_;  // while an offer stands
  bool nameAsked_ = false;
  bool owned_ = false;
  bool closing_ = false;  // shutting down: calls still coming in are refused at once
  std::uint64_t lastCallId_ = 0;
  std::map<std::uint64_t, QDBusMessage> unanswered_;
};

}  // namespace tastomat

// SPDX-License-Identifier: MIT
// A session bus of the test process's own (dbus-daemon), and helpers to play the other programs on
// it: plain connections that hold a name, call the panel, or look at a name's queue.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <ostream>

#include "platform/bus_turn.h"
#include "platform/platform.h"

// Texts in test messages as text (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tastomat {

// Starts `dbus-daemon --session` before the first test and points
// DBUS_SESSION_BUS_ADDRESS at it, before anything of QtDBus is used (the
// session bus connection of a process keeps the address it found first); ends
// it after the last test. Register it from a static initialiser:
//   const auto* bus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);
class PrivateSessionBus : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  pid_t pid_ = -1;
};

// Points DBUS_SESSION_BUS_ADDRESS at a socket that does not exist: no bus.
class NoSessionBus : public ::testing::Environment {
 public:
  void SetUp() override;
};

// A connection to the session bus of its own, as another program has; it is
// closed (and its names given up) when this goes.
class OtherProgram {
 public:
  explicit OtherProgram(const QString& connectionName);
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  ~OtherProgram() { disconnect(); }

  QDBusConnection& bus() { return *bus_; }
  // Asks for the name as the companion does (queued, never replacing);
  // true when the name is ours.
  bool claim(const QString& name);
  void release(const QString& name);
  // The unique names in the name's queue, its owner first.
  QStringList queueOf(const QString& name);
  // Closes the connection now.
  void disconnect();

 private:
  QString connectionName_;
  std::optional<QDBusConnection> bus_;
};

// The panel's offer, as boardCallOffer() makes it: SwitchOn/SwitchOff
// (u device, u pressMs), GroupOn (s remotes, u pressMs), ReadInputs ().
CallOffer testOffer();

QDBusMessage callOf(const QString& method, const QVariantList& arguments);

// Offers the calls and waits until the bus has answered (10 s at most),
// serving this thread's events meanwhile: where the offer stands then.
BusClaim offerAndWait(Platform& platform, const CallOffer& offer = testOffer());

// The companion's SwitchOn of device 3 for 1250 ms, given up giveUpInMs from now.
TurnRequest switchOnRequest(int giveUpInMs);

// Waits for the pending call, serving this thread's events meanwhile; false if
// it is not finished within timeoutMs.
bool finishes(QDBusPendingCall& call, int timeoutMs);

}  // namespace tastomat

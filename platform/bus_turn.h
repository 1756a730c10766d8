// SPDX-License-Identifier: MIT
// BusTurn: a program without a window takes its turn at a name on the session bus: it either gets
// the name (and drives the board itself) or has the name's owner do the call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tastomat {

struct TurnRequest {
  std::string busName;
  std::string objectPath;
  std::string interfaceName;
  std::string method;
  // The call's arguments, typed as the method declares them.
  std::vector<std::uint32_t> numbers;  // "u" arguments, in order
  std::vector<std::string> strings;    // "s" arguments, in order
  std::string signature;               // e.g. "uu", "su", "": the order of both
  // How long the owner may take to answer the call, once it has it (0: the
  // bus's default, 25 s).
  int callTimeoutMs = 0;
  // The owner's signal that the call starts now (see CallOffer): an owner that
  // ends before it came has not started the call. Empty: any owner that took
  // the call may have started it.
  std::string startedSignal;
  // The turn is given up at this moment (CLOCK_MONOTONIC).
  std::int64_t giveUpAtNs = 0;
};

// An owner that ends, or fails the call, before it started the call has done
// nothing of it: the turn goes on as when the name changes hands (it may get
// the name, or call the next owner), until giveUpAtNs.
enum class TurnKind {
  NoBus,     // no session bus: nothing was asked, nothing is held
  OwnName,   // the name is ours until endTurn(): the caller drives the board itself
  Answered,  // the owner did the call: the answer is its answer
  NoAnswer,  // the owner started the call and gave no answer (it ended, the call timed out)
  GaveUp,    // no owner started the call, or the name stayed another's, until giveUpAtNs
};

struct Turn {
  TurnKind kind = TurnKind::NoBus;
  CallAnswer answer;   // Answered
  std::string detail;  // NoAnswer, GaveUp: the bus's error text, for the log
};

class BusTurn {
 public:
  virtual ~BusTurn() = default;
  // Waits until one of the kinds above is settled. While another program of
  // its kind holds the name (one that offers no calls), waits for the name to
  // change hands, without polling faster than a few times a second.
  virtual Turn takeTurn(const TurnRequest& request) = 0;
  // Gives the name up (after OwnName) and leaves the name's queue.
  virtual void endTurn() = 0;
};

// The session bus through Qt's D-Bus module (library tastomat_bus_qt), on a
// connection of the turn's own; in a build without Qt, one that never finds a
// bus (tastomat_bus_none). Link tastomat_bus for whichever the build has.
// Qt's needs a QCoreApplication: if none exists, the turn makes one for as long
// as it lives (so make no other application object meanwhile).
std::unique_ptr<BusTurn> makeBusTurn();

}  // namespace tastomat

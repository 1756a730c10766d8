// SPDX-License-Identifier: MIT
// BusTurn in a build without Qt: there is never a session bus, so the program always drives the
// board itself (and takes turns through the board lock alone).
#include "platform/bus_turn.h"

namespace tastomat {

namespace {

class NoBusTurn final : public BusTurn {
 public:
  Turn takeTurn(const TurnRequest& /*request*/) override { return {TurnKind::NoBus, {}, {}}; }
  void endTurn() override {}
};

}  // namespace

std::unique_ptr<BusTurn> makeBusTurn() {
  return std::make_unique<NoBusTurn>();
}

}  // namespace tastomat

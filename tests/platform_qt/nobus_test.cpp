// SPDX-License-Identifier: MIT
// Without a session bus: the panel offers nothing and the companion's turn finds no bus, at once.
#include <chrono>
#include <memory>

#include "platform/bus_turn.h"
#include "tests/platform_qt/bus_fixture.h"
#include "tests/platform_qt/platform_fixture.h"

namespace tastomat {
namespace {

const auto* const noBus = ::testing::AddGlobalTestEnvironment(new NoSessionBus);

using Clock = std::chrono::steady_clock;

class NoBus : public PlatformTest {};

TEST_F(NoBus, NothingIsOfferedAndNoTurnIsTaken) {
  const auto start = Clock::now();
  EXPECT_EQ(offerAndWait(platform), BusClaim::NoBus);
  platform.answerCall(1, CallAnswer{0, "Niemand.", {}});
  const std::unique_ptr<BusTurn> busTurn = makeBusTurn();
  const Turn turn = busTurn->takeTurn(switchOnRequest(60'000));
  EXPECT_EQ(turn.kind, TurnKind::NoBus) << turn.detail;
  busTurn->endTurn();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
            3000);
  platform.shutdown();
  EXPECT_EQ(platform.waitEvent(20).kind, EventKind::None);
}

}  // namespace
}  // namespace tastomat

// SPDX-License-Identifier: MIT
// The built-in settings and what the board link gets of them.
#include "app/derived_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "build_config.h"

namespace tastomat {
namespace {

// A value-initialized PanelSettings holds every built-in value. The board endpoint comes from the
// build configuration.
TEST(Settings, DerivedValuesAndBuiltInEndpoint) {
  const PanelSettings s{};
  EXPECT_EQ(s.pressDurationInitial, 1250);  // a quarter of the maximum
  // 1250 / 2 is exactly 625 in integer division.
  EXPECT_EQ(s.pressDurationInitial / 2, 625);
  EXPECT_EQ(s.boardAddress, build::boardAddress);
  EXPECT_EQ(s.boardPort, build::boardPort);
  // EXPECT_EQ on doubles compares exactly. 5.0 / 1024 is 0.0048828125 and would fail here.
  EXPECT_EQ(s.adcFactor[0], 0.0048828);  // as written, not 5/1024
  EXPECT_EQ(connectionWindowTitle(s), "DEMO-Tastomat: Meldung");
  EXPECT_EQ(mainWindowTitle(s), "DEMO-Tastomat V1.4");
  EXPECT_EQ(problemTitle(s), "DEMO-Tastomat: Problem");
  EXPECT_GT(s.replyTimeoutMs, 0);
  EXPECT_GT(s.connectTimeoutMs, 0);
}

// Changing one instance must not touch the defaults: a still reads 60 after changed was set to 7.
TEST(Settings, EveryStartGetsTheSameValuesAndTheLinkItsOwn) {
  PanelSettings changed{};
  changed.pollIntervalInitial = 7;
  const PanelSettings a{};
  EXPECT_EQ(a.pollIntervalInitial, 60);
  EXPECT_EQ((std::vector{a.pressDurationMin, a.pressDurationMax, a.pollIntervalMin,
                         a.pollIntervalMax, a.autoPollInitial, a.replyDelayMs}),
            (std::vector{250, 5000, 1, 120, 0, 0}));
  EXPECT_TRUE(a.clickSoundEnabled);
  EXPECT_EQ(a.shownChars, (std::array<int, 4>{4, 4, 4, 4}));
  EXPECT_EQ(a.roundingScale, (std::array<int, 4>{1000, 1000, 1000, 1000}));
  EXPECT_EQ(a.colourClosed, red);
  EXPECT_EQ(a.colourOther, blue);

  changed.replyTimeoutMs = 1234;
  changed.boardPort = 4321;
  // The link takes the address, the port and both time-outs from the given settings. The changed
  // values 4321 and 1234 prove they are not defaults.
  const LinkSettings link = linkSettingsFrom(changed);
  EXPECT_EQ(link.address, changed.boardAddress);
  EXPECT_EQ(link.port, 4321);
  EXPECT_EQ(link.replyTimeoutMs, 1234);
  EXPECT_EQ(link.connectTimeoutMs, changed.connectTimeoutMs);
}

}  // namespace
}  // namespace tastomat

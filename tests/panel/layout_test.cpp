// SPDX-License-Identifier: MIT
// The main window's controls: every field of every control, their creation
// order, and what buildControls does on a platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/layout.h"
#include "tests/scripted/scripted_platform.h"
#include "tests/support/expected_main_window.h"

namespace tastomat {
namespace {

using test::ExpectedControl;
using test::expectedMainWindow;

// Linear search that returns the first control with the given id, or nullptr if none has it; the
// pointer points into the caller's vector and is valid only while that vector lives.
const ControlSpec* byId(const std::vector<ControlSpec>& controls, int id) {
  for (const ControlSpec& c : controls) {
    if (c.id == id) {
      return &c;
    }
  }
  return nullptr;
}

// Compares the built list with the expected table position by position, so both every field and
// the creation order are checked; the two size assertions come first because the loop indexes both
// vectors with the same i, and 95 is the six frame ids 1-6 plus the 89 ids 8-96.
TEST(MainWindowControls, EveryControlInCreationOrder) {
  const auto controls = mainWindowControls(PanelSettings{}, 0);
  const auto expected = expectedMainWindow();
  ASSERT_EQ(controls.size(), expected.size());
  ASSERT_EQ(controls.size(), 95u);  // ids 1-6 and 8-96
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExpectedControl& e = expected[i];
    const ControlSpec& c = controls[i];
    SCOPED_TRACE("position " + std::to_string(i) + ", expected id " + std::to_string(e.id));
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.w, e.w);
    EXPECT_EQ(c.h, e.h);
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ(c.align, e.align);
    EXPECT_EQ(c.sunken, e.sunken);
    EXPECT_EQ(c.tooltip, e.tooltip);
    // No control in the main window is marked as the default button.
    EXPECT_FALSE(c.defaultButton);
  }
}

// Spot checks across the range: ids 47 and 55 are EIN buttons, 59, 62 and 78 are AUS buttons, and
// each tooltip must carry its own device's two-digit name, e.g. 'Device 05' rather than 'Device
// 5'.
TEST(MainWindowControls, TooltipsNameTheirOwnDevice) {
  const auto controls = mainWindowControls(PanelSettings{}, 0);
  const std::vector<std::pair<int, std::string>> cases = {
      {47, "EIN-Schalter für 'Device 01'"}, {55, "EIN-Schalter für 'Device 05'"},
      {59, "AUS-Schalter für 'Device 05'"}, {62, "AUS-Schalter für 'Device 08'"},
      {78, "AUS-Schalter für 'Device 16'"},
  };
  for (const auto& [id, tooltip] : cases) {
    const ControlSpec* c = byId(controls, id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(c->tooltip, tooltip) << id;
  }
}

// The table is built once, on the first call, and kept in a static, so the returned pointers stay
// valid for the rest of the test run; an id not in the table gives nullptr.
const ExpectedControl* expectedById(int id) {
  static const std::vector<ExpectedControl> expected = expectedMainWindow();
  for (const ExpectedControl& e : expected) {
    if (e.id == id) {
      return &e;
    }
  }
  return nullptr;
}

// The ids the actions and displays address name the controls the user sees
// for that device, key and remote control.
TEST(MainWindowControls, IdHelpersNameTheControlsTheySayTheyDo) {
  for (int device = 1; device <= deviceCount; ++device) {
    // Pads single-digit devices with a zero to match the shown names: device 5 becomes "Device
    // 05", device 16 stays "Device 16".
    const std::string name =
        std::string(device < 10 ? "Device 0" : "Device ") + std::to_string(device);
    SCOPED_TRACE(name);
    const ExpectedControl* nameText = expectedById(deviceNameId(device));
    ASSERT_NE(nameText, nullptr);
    EXPECT_EQ(nameText->text, name);
    // deviceAt must undo remoteOf and channelOf, so the id helpers and the layout agree on which
    // remote and channel a device belongs to.
    EXPECT_EQ(deviceAt(remoteOf(device), channelOf(device)), device);
    // Its remote control's frame (ids 1-4), on the row of its channel.
    const ExpectedControl* frame = expectedById(remoteOf(device));
    ASSERT_NE(frame, nullptr);
    // rfind with start position 0 only matches at the very beginning, so this is a prefix test on
    // the frame caption.
    EXPECT_EQ(frame->text.rfind("Fernsteuerung " + std::to_string(remoteOf(device)) + " ", 0), 0u);
    EXPECT_TRUE(frame->x < nameText->x && nameText->x < frame->x + frame->w);
    // Channel rows are 20 units apart inside the frame: a device on channel 3 sits 60 below the
    // frame's top.
    EXPECT_EQ(nameText->y, frame->y + 20 * channelOf(device));
    for (const auto& [key, caption] :
         {std::pair{SocketKey::On, "EIN"}, std::pair{SocketKey::Off, "AUS"}}) {
      const ExpectedControl* button = expectedById(deviceButtonId(device, key));
      ASSERT_NE(button, nullptr) << caption;
      EXPECT_EQ(button->text, caption);
      EXPECT_EQ(button->tooltip, std::string(caption) + "-Schalter für '" + name + "'");
      // Both keys sit on the device's own row, so a click on a row's button acts on the device
      // named on that row.
      EXPECT_EQ(button->y, nameText->y) << caption << ": same row as the name";
    }
  }
  // For each key, checks one group button per remote control, then the single button that covers
  // remotes 1-4.
  for (const auto& [key, caption] :
       {std::pair{SocketKey::On, "EIN"}, std::pair{SocketKey::Off, "AUS"}}) {
    for (int remote = 1; remote <= remoteControls; ++remote) {
      const ExpectedControl* group = expectedById(groupButtonId(remote, key));
      ASSERT_NE(group, nullptr) << remote << caption;
      EXPECT_EQ(group->text,
                "Fernsteuerung " + std::to_string(remote) + " 'Alle Steckdosen " + caption + "'");
    }
    const ExpectedControl* all = expectedById(allRemotesButtonId(key));
    ASSERT_NE(all, nullptr) << caption;
    EXPECT_EQ(all->text, std::string("Fernsteuerung 1-4 'Alle Steckdosen ") + caption + "'");
  }
}

// Every value here differs from the defaults, so a result equal to them can only have come from
// the settings; the second half then pins the defaults themselves.
TEST(MainWindowControls, RangesStatesAndLogoFromTheSettings) {
  PanelSettings s;
  s.pressDurationMin = 100;
  s.pressDurationMax = 9000;
  s.pressDurationInitial = 777;
  s.pollIntervalMin = 5;
  s.pollIntervalMax = 300;
  s.pollIntervalInitial = 42;
  s.autoPollInitial = 1;
  const auto controls = mainWindowControls(s, 7);
  const ControlSpec* slider = byId(controls, controlId::pressDurationSlider);
  const ControlSpec* spin = byId(controls, controlId::pollIntervalSpin);
  const ControlSpec* check = byId(controls, controlId::autoQueryCheck);
  const ControlSpec* logo = byId(controls, controlId::logo);
  ASSERT_TRUE(slider && spin && check && logo);
  EXPECT_EQ(slider->rangeMin, 100);
  EXPECT_EQ(slider->rangeMax, 9000);
  EXPECT_EQ(byId(controls, controlId::pressDurationMinText)->text, "100");
  EXPECT_EQ(byId(controls, controlId::pressDurationMaxText)->text, "9000");
  EXPECT_EQ(byId(controls, controlId::pressDurationText)->text, "777");
  EXPECT_EQ(spin->rangeMin, 5);
  EXPECT_EQ(spin->rangeMax, 300);
  EXPECT_EQ(spin->value, 42);
  EXPECT_EQ(check->value, 1);
  EXPECT_EQ(logo->imageNumber, 7);
  const std::string tail = "Gültige Eingabewerte = 5...300";
  // Guards the substr below: if the tooltip were shorter than the tail, the size difference would
  // wrap around and substr would throw.
  ASSERT_GE(spin->tooltip.size(), tail.size());
  EXPECT_EQ(spin->tooltip.substr(spin->tooltip.size() - tail.size()), tail);

  const auto defaults = mainWindowControls(PanelSettings{}, 0);
  EXPECT_EQ(byId(defaults, controlId::pollIntervalSpin)->value, 60);
  EXPECT_EQ(byId(defaults, controlId::autoQueryCheck)->value, 0);
  EXPECT_EQ(byId(defaults, controlId::pressDurationSlider)->rangeMin, 250);
  EXPECT_EQ(byId(defaults, controlId::pressDurationSlider)->rangeMax, 5000);
  EXPECT_EQ(byId(defaults, controlId::logo)->imageNumber, 0);
}

// buildControls must add one control per table entry in table order, and set the slider's position
// right after the duration text is added, so the slider's labels already exist when it moves; 1250
// is the default initial duration.
TEST(BuildControls, AddsInOrderAndSetsTheSliderAfterItsLabels) {
  test::ScriptedPlatform platform;
  const WindowId window =
      platform.openWindow(590, 510, "DEMO-Tastomat V1.4", FrameKind::SystemMenuMinimise);
  // Drops the calls made by openWindow, so only buildControls' own calls are compared.
  platform.calls.clear();
  buildControls(platform, window, PanelSettings{}, 0);

  std::vector<std::string> expectedCalls;
  for (const ExpectedControl& e : expectedMainWindow()) {
    expectedCalls.push_back("addControl " + std::to_string(e.id));
    if (e.id == controlId::pressDurationText) {
      expectedCalls.push_back("setState " + std::to_string(controlId::pressDurationSlider) +
                              " 1250");
    }
  }
  EXPECT_EQ(platform.calls, expectedCalls);
  EXPECT_EQ(platform.state(controlId::pressDurationSlider), 1250);
  EXPECT_EQ(platform.state(controlId::pollIntervalSpin), 60);
  EXPECT_EQ(platform.state(controlId::autoQueryCheck), 0);
  EXPECT_EQ(platform.text(controlId::pressDurationText), "1250");
}

TEST(BuildControls, SliderPositionFollowsTheSettings) {
  test::ScriptedPlatform platform;
  const WindowId window = platform.openWindow(590, 510, "t", FrameKind::SystemMenuMinimise);
  PanelSettings s;
  s.pressDurationInitial = 3000;
  buildControls(platform, window, s, 0);
  // Exactly one setState call, and it carries pressDurationInitial rather than the default 1250.
  EXPECT_EQ(platform.callsStartingWith("setState"),
            (std::vector<std::string>{"setState " + std::to_string(controlId::pressDurationSlider) +
                                      " 3000"}));
  EXPECT_EQ(platform.state(controlId::pressDurationSlider), 3000);
}

}  // namespace
}  // namespace tastomat

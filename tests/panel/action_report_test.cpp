// SPDX-License-Identifier: MIT
// The texts of a broken action (what was switched, what may have, what not) and the actions' names.
#include "panel/action_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/problem_boxes.h"

namespace tastomat {
namespace {

// Short aliases keep the case table readable: the first two pick the key, and the three fates say
// how far a single press got.
constexpr SocketKey on = SocketKey::On;
constexpr SocketKey off = SocketKey::Off;
constexpr SocketFate switched = SocketFate::Switched;
constexpr SocketFate maybe = SocketFate::MayHaveSwitched;
constexpr SocketFate notSwitched = SocketFate::NotSwitched;

// The presses of one key over devices first..last, the fates in order.
std::vector<PressFate> presses(int first, SocketKey key, const std::vector<SocketFate>& fates) {
  std::vector<PressFate> out;
  for (const SocketFate fate : fates) {
    // first++ gives each fate the next device number. For example, presses(5, on, {switched,
    // switched, maybe, notSwitched}) yields devices 5, 6, 7 and 8 in that order, which is the
    // group case below.
    out.push_back({first++, key, fate});
  }
  return out;
}

// One expectation on failureMessage for one report. A case can check the exact text, fragments
// that must or must not appear, or both.
struct MessageCase {
  const char* what;
  ActionReport report;
  std::string whole;                // the exact text, when given
  std::vector<std::string> has;     // fragments it contains
  std::vector<std::string> hasNot;  // and fragments it must not
};

const std::vector<MessageCase>& messageCases() {
  // The function-local static builds the table once, on first use, and hands it out by reference.
  // Report fields not named in a designated initializer keep their defaults, so keyMayBeHeld and
  // automatic are false unless set.
  static const std::vector<MessageCase> cases = {
      {"single press not started",
       {.action = "Device 06 EIN", .presses = presses(6, on, {notSwitched}), .inputsUnread = true},
       "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen. Die Aktion wurde nicht ausgeführt!"
       "\rAktion: Device 06 EIN",
       {},
       {}},
      {"single press, its key may still be down",
       {.action = "Device 06 EIN",
        .presses = presses(6, on, {maybe}),
        .inputsUnread = true,
        .keyMayBeHeld = true},
       "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen.\rAktion: Device 06 EIN"
       "\rDevice 06 wurde möglicherweise eingeschaltet."
       "\rDie Taste wird losgelassen, sobald das Board wieder erreichbar ist."
       "\rDie Eingänge konnten nicht gelesen werden.",
       {},
       {}},
      {"single press, its key let go again",
       {.action = "Device 07 AUS", .presses = presses(7, off, {maybe}), .inputsUnread = true},
       "",
       {"\rAktion: Device 07 AUS\r", "\rDevice 07 wurde möglicherweise ausgeschaltet.\r",
        "\rDie Taste ist wieder losgelassen."},
       {"nicht ausgeführt", "sobald"}},
      {"press done, only its query failed",
       {.action = "Device 03 AUS", .presses = presses(3, off, {switched}), .inputsUnread = true},
       "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen.\rAktion: Device 03 AUS"
       "\rDevice 03 wurde ausgeschaltet.\rDie Eingänge konnten nicht gelesen werden.",
       {},
       {}},
      {"group broken at its third press, which may have switched",
       {.action = "Fernsteuerung 2 'Alle Steckdosen EIN'",
        .presses = presses(5, on, {switched, switched, maybe, notSwitched}),
        .inputsUnread = true,
        .keyMayBeHeld = true},
       "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen."
       "\rAktion: Fernsteuerung 2 'Alle Steckdosen EIN'"
       "\rDevice 05 und Device 06 wurden eingeschaltet."
       "\rDevice 07 wurde möglicherweise eingeschaltet."
       "\rDevice 08 wurde nicht geschaltet."
       "\rDie Taste wird losgelassen, sobald das Board wieder erreichbar ist."
       "\rDie Eingänge konnten nicht gelesen werden.",
       {},
       {}},
      {"group broken at its third press, which did not start",
       {.action = "Fernsteuerung 1 'Alle Steckdosen AUS'",
        .presses = presses(1, off, {switched, switched, notSwitched, notSwitched}),
        .inputsUnread = true},
       "",
       {"\rDevice 01 und Device 02 wurden ausgeschaltet.\r",
        "\rDevice 03 und Device 04 wurden nicht geschaltet.\r",
        "\rDie Eingänge konnten nicht gelesen werden."},
       {"möglicherweise", "Taste", "nicht ausgeführt"}},
      {"group broken at its first press, which did not start",
       {.action = "Fernsteuerung 1 'Alle Steckdosen EIN'",
        .presses = presses(1, on, {notSwitched, notSwitched, notSwitched, notSwitched}),
        .inputsUnread = true},
       "",
       {std::string(linkTexts::linkLost) + "\rAktion: Fernsteuerung 1 'Alle Steckdosen EIN'"},
       {"Device 0", "Eingänge"}},
      {"all remote controls, broken at the second press",
       {.action = "Fernsteuerung 1-4 'Alle Steckdosen AUS'",
        .presses = presses(1, off,
                           {switched, maybe, notSwitched, notSwitched, notSwitched, notSwitched,
                            notSwitched, notSwitched}),
        .inputsUnread = true},
       "",
       {"\rDevice 01 wurde ausgeschaltet.\rDevice 02 wurde möglicherweise ausgeschaltet."
        "\rDevice 03 bis Device 08 wurden nicht geschaltet.\r",
        "\rDie Taste ist wieder losgelassen."},
       {"nicht ausgeführt"}},
      {"group done, its query failed",
       {.action = "Fernsteuerung 1 'Alle Steckdosen EIN'",
        .presses = presses(1, on, {switched, switched, switched, switched}),
        .inputsUnread = true},
       "",
       {"\rDevice 01 bis Device 04 wurden eingeschaltet.\rDie Eingänge konnten nicht gelesen "
        "werden."},
       {"nicht geschaltet", "Taste", "nicht ausgeführt"}},
      {"devices apart are listed by name",
       {.action = "Fernsteuerung 1 'Alle Steckdosen EIN'",
        .presses = {{1, on, switched}, {3, on, switched}, {4, on, switched}}},
       "",
       {"\rDevice 01, Device 03 und Device 04 wurden eingeschaltet."},
       {" bis "}},
      {"manual query failed",
       {.action = "Eingangsabfrage", .inputsUnread = true},
       std::string(linkTexts::linkLost) + "\rAktion: Eingangsabfrage",
       {},
       {}},
      {"automatic query failed",
       {.action = "Eingangsabfrage", .automatic = true, .inputsUnread = true},
       "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen. Die Eingänge können nicht gelesen "
       "werden.",
       {},
       {}},
  };
  return cases;
}

// Every case runs under SCOPED_TRACE, so a failure names its case. However the rest reads, each
// text must begin with the link-lost sentence.
TEST(FailureMessage, SaysWhatTheBrokenActionDid) {
  for (const MessageCase& c : messageCases()) {
    SCOPED_TRACE(c.what);
    const std::string text = failureMessage(c.report);
    // rfind with position 0 can only match at index 0, so this is a prefix test: it yields 0 when
    // the text starts with the sentence and npos otherwise.
    EXPECT_EQ(text.rfind("Die Verbindung zum AVR-NET-IO-Board ist unterbrochen.", 0), 0u) << text;
    // An empty whole skips the exact comparison, so a case written with "" is checked by its
    // fragments alone.
    if (!c.whole.empty()) {
      EXPECT_EQ(text, c.whole);
    }
    for (const std::string& fragment : c.has) {
      // The full text is streamed after the fragment so a failure shows where it went missing.
      // Trailing \r in a fragment also pins what must follow it on the next line.
      EXPECT_NE(text.find(fragment), std::string::npos) << "missing '" << fragment << "' in\n"
                                                        << text;
    }
    // These checks catch lines that must be absent. For example, "sobald" must not appear once the
    // key is let go, and " bis " must not appear when the switched devices 01, 03 and 04 are not
    // consecutive.
    for (const std::string& fragment : c.hasNot) {
      EXPECT_EQ(text.find(fragment), std::string::npos) << "unwanted '" << fragment << "' in\n"
                                                        << text;
    }
  }
}

// Each id maps to the name a box shows for its action. An empty name means the control has no
// board action: device 9, group 3, controls without board work, and id 0.
TEST(ActionName, NamesTheControlsWithABoardAction) {
  const std::vector<std::pair<int, std::string>> cases = {
      {deviceButtonId(6, on), "Device 06 EIN"},
      {deviceButtonId(1, off), "Device 01 AUS"},
      {groupButtonId(1, on), "Fernsteuerung 1 'Alle Steckdosen EIN'"},
      {groupButtonId(2, off), "Fernsteuerung 2 'Alle Steckdosen AUS'"},
      {allRemotesButtonId(off), "Fernsteuerung 1-4 'Alle Steckdosen AUS'"},
      {controlId::queryButton, "Eingangsabfrage"},
      // Shown but not wired to the board.
      {deviceButtonId(9, on), ""},
      {groupButtonId(3, on), ""},
      // No board action at all.
      {controlId::homePageButton, ""},
      {controlId::autoQueryCheck, ""},
      {deviceNameId(6), ""},
      {0, ""},
  };
  // actionName must return the expected name exactly; the id is streamed so a failing pair can be
  // found.
  for (const auto& [id, name] : cases) {
    EXPECT_EQ(actionName(id), name) << "control " << id;
  }
}

// A name is what the user reads on the window: a group button's caption, or
// a device's name beside its key button's caption.
TEST(ActionName, MatchesTheWindowsCaptions) {
  // caption looks a control's text up by id and falls back to a marker text naming the id. An id
  // with no control then fails the comparison instead of reading past the list.
  const std::vector<ControlSpec> controls = mainWindowControls(PanelSettings{}, 0);
  const auto caption = [&](int id) {
    for (const ControlSpec& c : controls) {
      if (c.id == id) {
        return c.text;
      }
    }
    return std::string("<no control " + std::to_string(id) + ">");
  };
  // named counts the controls that got a name and were checked, so the final count shows that no
  // action was left out.
  int named = 0;
  for (const ControlSpec& c : controls) {
    const std::string name = actionName(c.id);
    // Controls without a board action are skipped, and so is the query button. The query button is
    // therefore not part of the 22 counted below.
    if (name.empty() || c.id == controlId::queryButton) {
      continue;
    }
    ++named;
    SCOPED_TRACE(name);
    // This branch relies on the id order: ids from firstGroupOn up are group buttons, whose name
    // is their own caption; lower named ids are device key buttons.
    if (c.id >= controlId::firstGroupOn) {
      EXPECT_EQ(name, c.text);
    } else {
      // This immediately invoked lambda finds the device whose on or off button has this id, and
      // yields 0 when none matches.
      const int device = [&] {
        for (int d = 1; d <= deviceCount; ++d) {
          if (deviceButtonId(d, on) == c.id || deviceButtonId(d, off) == c.id) {
            return d;
          }
        }
        return 0;
      }();
      // A device name is the name label's text, a space, and the key button's caption. So "Device
      // 06 EIN" must split into the label of device 6 and the button's own text.
      EXPECT_EQ(name, caption(deviceNameId(device)) + " " + c.text);
    }
  }
  // Device 01-08 with two keys each, the groups of remote controls 1 and 2, and those of all.
  EXPECT_EQ(named, 16 + 4 + 2);
}

}  // namespace
}  // namespace tastomat

// SPDX-License-Identifier: MIT
// The login dialog's logic over the scripted platform.
#include "app/login.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/scripted/scripted_platform.h"

namespace tastomat {
namespace {

using test::ScriptedPlatform;

// The title that openWindow and closeWindow record in the platform's call log.
const std::string loginTitle = "AVR-NET-IO: Passwortabfrage";
// The whole call as the scripted platform logs it: title and text, each in single quotes, with
// \r\r as the line break.
const std::string wrongMessage =
    "messageBox 'AVR-NET-IO: Problem' 'Es wurde ein falsches Passwort eingegeben!   \r\r Ein "
    "Neustart des Programms ist erforderlich!'";

// One user step: optionally type into the field, then the event.
struct Step {
  // Anmelden and Abbrechen are clicks on the two buttons, and FieldEvent is an event from the
  // password field. Close is a close request, Nothing an event of kind None, and Other an event of
  // an unrelated kind.
  enum Kind { Anmelden, Abbrechen, FieldEvent, Close, Nothing, Other } kind;
  const char* typed = nullptr;  // nullptr: leave the field as it is
};

// Queues every step as one event, in order. The hook passed with the event sets the field's text,
// so the dialog finds the typed text when it handles that event.
void play(ScriptedPlatform& p, const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    // Captures only the pointer. The steps hold string literals, which outlive the platform.
    auto before = [typed = step.typed](ScriptedPlatform& sp) {
      if (typed != nullptr) {
        sp.userSetText(loginControl::passwordField, typed);
      }
    };
    switch (step.kind) {
      case Step::Anmelden:
        p.pushControl(loginControl::loginButton, before);
        break;
      case Step::Abbrechen:
        p.pushControl(loginControl::cancelButton, before);
        break;
      case Step::FieldEvent:
        p.pushControl(loginControl::passwordField, before);
        break;
      case Step::Close:
        p.push(Event{EventKind::CloseRequest}, before);
        break;
      case Step::Nothing:
        p.push(Event{EventKind::None}, before);
        break;
      case Step::Other:
        p.push(Event{EventKind::Other}, before);
        break;
    }
  }
}

// One scripted session and what it must produce: the result, whether the wrong-password message
// appears, and how many events were taken.
struct LoginCase {
  const char* name;
  std::vector<Step> steps;
  bool succeeds;
  bool message;
  int waits;  // events taken: shows where the dialog stopped listening
};

// Traced with waits: "empty Anmelden" takes three events, since the empty submit and the None
// event are ignored and "pfau" then succeeds. "only the first non-empty submission" stops after
// one, at "falsch", so the queued "pfau" is never taken.
TEST(Login, OutcomesTable) {
  const LoginCase cases[] = {
      {"correct", {{Step::Anmelden, "pfau"}}, true, false, 1},
      {"wrong case", {{Step::Anmelden, "PFAU"}}, false, true, 1},
      {"space before", {{Step::Anmelden, " pfau"}}, false, true, 1},
      {"space after", {{Step::Anmelden, "pfau "}}, false, true, 1},
      {"prefix only", {{Step::Anmelden, "pfa"}}, false, true, 1},
      {"empty Anmelden changes nothing",
       {{Step::Anmelden, ""}, {Step::Nothing}, {Step::Anmelden, "pfau"}},
       true,
       false,
       3},
      {"typed, field and other events, never submitted, then close",
       {{Step::FieldEvent, "pfau"}, {Step::Other}, {Step::Nothing}, {Step::Close}},
       false,
       false,
       4},
      {"Abbrechen after typing", {{Step::Abbrechen, "pfau"}}, false, false, 1},
      {"close request", {{Step::Close}}, false, false, 1},
      {"close request with the right text typed", {{Step::Close, "pfau"}}, false, false, 1},
      {"only the first non-empty submission counts",
       {{Step::Anmelden, "falsch"}, {Step::Anmelden, "pfau"}},
       false,
       true,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPlatform p;
    play(p, c.steps);
    bool dialogOpenAtMessage = false;
    // Set after play() but before runLogin. It checks that the login dialog is still the top
    // window when the message appears.
    p.onMessageBox = [&](ScriptedPlatform& sp, const std::string&, const std::string&) {
      dialogOpenAtMessage = sp.topWindow() != nullptr && sp.topWindow()->title == loginTitle;
    };

    EXPECT_EQ(runLogin(p), c.succeeds);
    // Too few waits means the dialog stopped early. Too many means it kept listening past the
    // deciding event.
    EXPECT_EQ(p.waits, c.waits);
    const auto messages = p.callsStartingWith("messageBox");
    if (c.message) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], wrongMessage);
      EXPECT_TRUE(dialogOpenAtMessage);
    } else {
      EXPECT_TRUE(messages.empty());
    }
    // The dialog is gone whatever the outcome, and closed last.
    EXPECT_EQ(p.calls.back(), "closeWindow '" + loginTitle + "'");
    // No window is left open afterwards.
    EXPECT_EQ(p.topWindow(), nullptr);
  }
}

// The whole text, byte for byte: nothing trimmed, no case folding, and no
// C-string cut at an embedded NUL.
TEST(Login, PasswordMatchesOnlyTheExactText) {
  using namespace std::string_literals;
  // The s suffix keeps embedded NULs. Built from a plain literal, "pfau\0" would stop at the NUL,
  // become "pfau" and match.
  const std::pair<std::string, bool> cases[] = {
      {"pfau", true},     {"Pfau", false},   {"pfaU", false},     {"pfa", false},
      {"pfaux", false},   {"pfau\n", false}, {"pfau\0"s, false},  {"pfau\0x"s, false},
      {"\0pfau"s, false}, {"", false},       {"pfaupfau", false},
  };
  for (const auto& [text, matches] : cases) {
    // PrintToString shows NULs and newlines escaped in the failure message.
    EXPECT_EQ(passwordMatches(text), matches) << ::testing::PrintToString(text);
  }
}

// A single queued close request ends the dialog after its first wait, so the log holds the full
// setup and teardown in order.
TEST(Login, DialogLayoutFocusAndWait) {
  ScriptedPlatform p;
  p.pushClose();
  runLogin(p);

  // Focus goes to the password field, control 1, before the first 500 ms wait.
  const std::vector<std::string> expected{
      "openWindow 250x70 '" + loginTitle + "' SystemMenu",
      "addControl 1",
      "addControl 2",
      "addControl 3",
      "setFocus 1",
      "waitEvent 500",
      "closeWindow '" + loginTitle + "'",
  };
  EXPECT_EQ(p.calls, expected);

  struct Want {
    int id;
    ControlKind kind;
    int x, y, w, h;
    const char* text;
    bool isDefault;
  };
  const Want wants[] = {
      {1, ControlKind::PasswordField, 10, 10, 230, 20, "", false},
      {2, ControlKind::PushButton, 50, 40, 60, 20, "Anmelden", true},
      {3, ControlKind::PushButton, 140, 40, 60, 20, "Abbrechen", false},
  };
  // The dialog is window 1, and its controls are keyed by id.
  const auto& controls = p.window(1)->controls;
  for (const auto& w : wants) {
    SCOPED_TRACE(w.id);
    const ControlSpec& s = controls.at(w.id).spec;
    EXPECT_EQ(s.kind, w.kind);
    // Comparing vectors checks all four geometry values at once and prints both sets on failure.
    EXPECT_EQ((std::vector{s.x, s.y, s.w, s.h}), (std::vector{w.x, w.y, w.w, w.h}));
    EXPECT_EQ(s.text, w.text);
    EXPECT_EQ(s.defaultButton, w.isDefault);
  }
}

// With windowsOpen false, runLogin gives up without ever waiting for an event.
TEST(Login, NoDialogMeansNoLogin) {
  ScriptedPlatform p;
  p.windowsOpen = false;
  EXPECT_FALSE(runLogin(p));
  EXPECT_EQ(p.waits, 0);
}

}  // namespace
}  // namespace tastomat

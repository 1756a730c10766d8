// SPDX-License-Identifier: MIT
// The login dialog on the real Qt platform, offscreen, typed into as a user does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include "app/login.h"
#include "platform/qt/qt_platform.h"
#include "tests/support_qt/qt_test_app.h"

namespace tastomat {
namespace {

// One message box as the watcher saw it: its title, its text, and whether its parent window was
// still visible at that moment.
struct SeenBox {
  QString title;
  QString text;
  bool dialogVisible = false;
};

class LoginQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureQtApplication(); }

  // Runs the dialog; 'user' acts once it shows. A message box is noted and
  // acknowledged with OK.
  bool run(const std::function<void(QLineEdit*)>& user) {
    // Fires 50 ms after run() starts, while runLogin is processing events, and looks up the
    // password field by its control id.
    QTimer::singleShot(50, [this, user] {
      auto* field = qobject_cast<QLineEdit*>(platform.controlWidget(loginControl::passwordField));
      // ASSERT_NE returns only from this lambda, not from run(). The failure is still recorded,
      // and the user's actions are skipped.
      ASSERT_NE(field, nullptr);
      // The window's focus child; the window itself may not be active yet.
      focusWasInField = field->window()->focusWidget() == field;
      // Records whether the field hides what is typed.
      masked = field->echoMode() == QLineEdit::Password;
      user(field);
    });
    // Polls every 20 ms while runLogin runs. It stops when run() returns and boxWatch is
    // destroyed.
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [this] {
      if (QMessageBox* box = shownMessageBox()) {
        auto* owner = box->parentWidget();
        // Everything is copied before the click closes the box. If more than one box shows, box_
        // keeps only the last.
        box_ = SeenBox{box->windowTitle(), box->text(), owner != nullptr && owner->isVisible()};
        // Acknowledging the box lets runLogin continue to its end.
        box->button(QMessageBox::Ok)->click();
      }
    });
    boxWatch.start(20);
    return runLogin(platform);
  }

  QWidget* control(int id) { return platform.controlWidget(id); }

  // Shared by run() and control(). The timer lambdas capture this, so the flags below are written
  // from inside runLogin.
  QtPlatform platform;
  std::optional<SeenBox> box_;
  bool focusWasInField = false;
  bool masked = false;
};

TEST_F(LoginQt, EnterInTheFieldSubmitsTheRightPassword) {
  EXPECT_TRUE(run([](QLineEdit* field) {
    QTest::keyClicks(field, "pfau");
    QTest::keyClick(field, Qt::Key_Return);
  }));
  EXPECT_FALSE(box_.has_value());
  EXPECT_TRUE(masked);
  EXPECT_TRUE(focusWasInField);
}

// A Return on the empty field must neither submit nor end the dialog. Otherwise the later typing
// and click would find no dialog, and run() would not return true.
TEST_F(LoginQt, EmptyEnterChangesNothingThenAnmeldenByMouse) {
  EXPECT_TRUE(run([this](QLineEdit* field) {
    QTest::keyClick(field, Qt::Key_Return);
    QTimer::singleShot(600, [this, field] {  // past one 500 ms pass of the dialog
      QTest::keyClicks(field, "pfau");
      QTest::mouseClick(control(loginControl::loginButton), Qt::LeftButton);
    });
  }));
  EXPECT_FALSE(box_.has_value());
}

// The expected text has \n\n where the scripted test's recorded call has \r\r.
TEST_F(LoginQt, WrongCaseShowsTheMessageOverTheOpenDialog) {
  EXPECT_FALSE(run([](QLineEdit* field) {
    QTest::keyClicks(field, "PFAU");
    QTest::keyClick(field, Qt::Key_Return);
  }));
  ASSERT_TRUE(box_.has_value());
  EXPECT_EQ(box_->title, "AVR-NET-IO: Problem");
  EXPECT_EQ(box_->text,
            "Es wurde ein falsches Passwort eingegeben!   \n\n Ein Neustart des Programms ist "
            "erforderlich!");
  EXPECT_TRUE(box_->dialogVisible);
}

// run() is called twice on one fixture. box_ is never reset, so the second check also confirms
// that no box appeared during the first run.
TEST_F(LoginQt, AbbrechenAndClosingEndWithoutMessage) {
  EXPECT_FALSE(run([this](QLineEdit* field) {
    QTest::keyClicks(field, "pfau");
    QTest::mouseClick(control(loginControl::cancelButton), Qt::LeftButton);
  }));
  EXPECT_FALSE(box_.has_value());

  // Closing the window itself counts as a refusal, even with the right text typed.
  EXPECT_FALSE(run([](QLineEdit* field) {
    QTest::keyClicks(field, "pfau");
    field->window()->close();
  }));
  EXPECT_FALSE(box_.has_value());
}

}  // namespace
}  // namespace tastomat

// SPDX-License-Identifier: MIT
// One fault row through the real Qt platform (offscreen): a silent board, a key
// press, and the window closed by the window system while the press waits for
// replies. The close must get through, and the program must end soon after;
// the message boxes that tell of the silent board are the real ones.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "app/flow.h"
#include "app/login.h"
#include "platform/qt/qt_platform.h"
#include "tests/support/boardsim_process.h"
#include "tests/support_qt/qt_test_app.h"

namespace tastomat {
namespace {

// Long enough that the user's 20 ms steps see the press under way on a busy machine.
constexpr int replyTimeoutMs = 500;
constexpr int pressDurationMs = 250;
constexpr int pressedButton = 56;  // "Device 06" EIN

// Plays the user from a timer: Qt runs it inside waitEvent and inside the wait
// hook of every blocking board wait, as it would run a real user's input.
class User {
 public:
  explicit User(QtPlatform& qt) : qt_(qt) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
    timer_.start(20);
  }

  bool sawButtonDisabled = false;
  std::int64_t closeRequestedUsec = 0;
  int boxesClosed = 0;

 private:
  void step() {
    // A message box runs its own loop; this timer still fires inside it.
    if (QMessageBox* box = shownMessageBox()) {
      ++boxesClosed;
      box->accept();
      return;
    }
    switch (stage_) {
      case Stage::Login:
        if (auto* field = qobject_cast<QLineEdit*>(qt_.controlWidget(loginControl::passwordField));
            field != nullptr && field->isVisible()) {
          field->setText("pfau");
          queueClick(qt_.controlWidget(loginControl::loginButton));
          stage_ = Stage::Press;
        }
        break;
      case Stage::Press:
        // After the start-up query's box: a click made while a message box is
        // up would be dropped, as for a real user.
        if (QWidget* button = qt_.controlWidget(pressedButton);
            boxesClosed > 0 && button != nullptr && button->isVisible()) {
          queueClick(button);
          stage_ = Stage::Close;
        }
        break;
      case Stage::Close:
        // The press is under way, its reads waiting on a board that says nothing.
        if (QWidget* button = qt_.controlWidget(pressedButton);
            button != nullptr && !button->isEnabled()) {
          sawButtonDisabled = true;
          closeRequestedUsec = monotonicUsecNow();
          queueCloseRequest(button);
          stage_ = Stage::Done;
        }
        break;
      case Stage::Done:
        break;
    }
  }

  enum class Stage { Login, Press, Close, Done };
  QtPlatform& qt_;
  QTimer timer_;
  Stage stage_ = Stage::Login;
};

TEST(FaultQtRow, SilentBoardPressThenCloseEndsTheProgram) {
  ensureQtApplication();
  BoardsimProcess board({"--silent"});
  QtPlatform qt;
  User user(qt);

  const int port = board.port();
  const int exitCode = runProgram(qt, [port] {
    PanelSettings s{};
    s.boardAddress = "127.0.0.1";
    s.boardPort = port;
    s.replyTimeoutMs = replyTimeoutMs;
    s.connectTimeoutMs = 500;
    s.pressDurationInitial = pressDurationMs;
    return s;
  });
  const std::int64_t endedUsec = monotonicUsecNow();

  EXPECT_EQ(exitCode, 0);
  ASSERT_TRUE(user.sawButtonDisabled) << "the press never started";
  // What was left of the press (its first read, which never gets a reply),
  // its message box, then the closing pause; generous for a shared machine.
  const int boundMs = replyTimeoutMs + 500 + 100 + 3000;
  EXPECT_LE((endedUsec - user.closeRequestedUsec) / 1000, boundMs);

  // The start-up query said that the board could not be reached; the press
  // met the close request, which shows no box. A board that never answered
  // the release of the key outputs at start gets nothing else: every
  // connection began with it, and the close tried it once more.
  EXPECT_EQ(user.boxesClosed, 1);
  ASSERT_TRUE(board.waitForConnectionsEnded()) << board.logText();
  std::vector<std::string> commands;
  for (const SimLogEntry& e : board.commands()) {
    commands.push_back(e.text);
  }
  ASSERT_GE(commands.size(), 3u) << board.logText();
  EXPECT_EQ(commands, std::vector<std::string>(commands.size(), "setport 3.0")) << board.logText();
}

}  // namespace
}  // namespace tastomat

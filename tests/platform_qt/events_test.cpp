// SPDX-License-Identifier: MIT
// One event per wait, coalesced ticks, refused closes, input made during an
// action queued in order, repainting meanwhile, and the io watch served by every wait.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "tests/platform_qt/platform_fixture.h"

namespace tastomat {
namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class Events : public PlatformTest {};

TEST_F(Events, WaitRunsOutWithNoEvent) {
  settle();
  const auto start = Clock::now();
  EXPECT_EQ(platform.waitEvent(80).kind, EventKind::None);
  const long long took = msSince(start);
  EXPECT_GE(took, 75);
  EXPECT_LT(took, 3000);
  EXPECT_EQ(platform.waitEvent(0).kind, EventKind::None);
}

TEST_F(Events, EachWaitReturnsExactlyOneEventInOrder) {
  add(button(10, 10, 10));
  add(button(11, 100, 10));
  settle();
  for (const int id : {10, 11, 10}) {
    QTest::mouseClick(platform.controlWidget(id), Qt::LeftButton);
  }
  for (const int id : {10, 11, 10}) {
    EXPECT_TRUE(isControl(platform.waitEvent(1000), id)) << id;
  }
  EXPECT_EQ(platform.waitEvent(50).kind, EventKind::None);
}

TEST_F(Events, AnEventEndsTheWaitEarly) {
  add(button(10, 10, 10));
  settle();
  QTimer::singleShot(30, platform.controlWidget(10),
                     [this] { static_cast<QPushButton*>(platform.controlWidget(10))->click(); });
  const auto start = Clock::now();
  EXPECT_TRUE(isControl(platform.waitEvent(5000), 10));
  EXPECT_LT(msSince(start), 2500);
}

TEST_F(Events, DueTicksOfOneTimerCoalesce) {
  settle();
  platform.armTimer(window, 5, 20);
  platform.armTimer(window, 6, 20);
  waitAsAnActionDoes(platform, 200);
  platform.armTimer(window, 5, 60000);  // re-arming keeps the tick that waits
  platform.armTimer(window, 6, 60000);
  std::vector<int> ticks;
  for (const Event& e : drain(100)) {
    ASSERT_EQ(e.kind, EventKind::TimerTick);
    ticks.push_back(e.timerId);
  }
  std::sort(ticks.begin(), ticks.end());
  EXPECT_EQ(ticks, (std::vector<int>{5, 6}));
}

TEST_F(Events, RemovedTimerLeavesNoTick) {
  settle();
  platform.armTimer(window, 5, 20);
  waitAsAnActionDoes(platform, 100);
  platform.removeTimer(window, 5);
  EXPECT_EQ(platform.waitEvent(100).kind, EventKind::None);
}

TEST_F(Events, TimerTicksWhileWaiting) {
  platform.armTimer(window, 1, 30);
  const Event e = platform.waitEvent(3000);
  EXPECT_EQ(e.kind, EventKind::TimerTick);
  EXPECT_EQ(e.timerId, 1);
}

TEST_F(Events, CloseIsRefusedAndReported) {
  settle();
  QWidget* widget = platform.windowWidget(window);
  EXPECT_FALSE(widget->close());
  EXPECT_EQ(platform.waitEvent(1000).kind, EventKind::CloseRequest);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(platform.windowWidget(window), widget);
}

// Qt drops the close request of a window that a modal window blocks. The
// program's is kept: the box ends at once, and the request waits in the queue.
TEST_F(Events, CloseWhileAMessageBoxShowsEndsTheBoxAndIsKept) {
  settle();
  bool sawBox = false;
  QTimer::singleShot(50, [&] {
    sawBox = shownMessageBox() != nullptr;
    queueCloseRequest(platform.windowWidget(window));
  });
  // Were the close dropped, the box would wait for OK: this gives it after 3 s.
  QTimer::singleShot(3000, [] {
    if (QMessageBox* box = shownMessageBox()) {
      box->button(QMessageBox::Ok)->click();
    }
  });
  const auto start = Clock::now();
  platform.messageBox("AVR-NET-IO: Problem", "Die Verbindung ist unterbrochen.");
  EXPECT_TRUE(sawBox);
  EXPECT_LT(msSince(start), 2500) << "the box waited for OK";
  EXPECT_EQ(shownMessageBox(), nullptr);
  EXPECT_TRUE(platform.closeRequested());
  EXPECT_EQ(platform.waitEvent(100).kind, EventKind::CloseRequest);
}

struct ActivationWatch : QObject {
  bool activated = false;
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    activated = activated || event->type() == QEvent::WindowActivate;
    return false;
  }
};

// While the box shows, the windows behind it take no input, as behind a modal
// box: clicks and keys there are dropped, not acted on after the box, and the
// box takes the activation back from them. The box itself still takes its
// keys, and a timer's ticks still come.
TEST_F(Events, InputOnTheWindowsBehindAMessageBoxIsDropped) {
  add(button(10, 10, 10));
  add(control(2, ControlKind::PasswordField, 10, 40, 200, 20));
  settle();
  const WindowId second = platform.openWindow(250, 70, "Login", FrameKind::SystemMenu);
  platform.addControl(second, button(3, 10, 10));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(platform.windowWidget(second)));
  drain(20);
  QWidget* behind = platform.controlWidget(3);
  QWidget* first = platform.windowWidget(window)->findChildren<QPushButton*>().value(0);
  QWidget* field = platform.windowWidget(window)->findChildren<QLineEdit*>().value(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(field, nullptr);
  int clicked = 0;
  for (QWidget* b : {behind, first}) {
    QObject::connect(static_cast<QPushButton*>(b), &QPushButton::clicked,
                     [&clicked] { ++clicked; });
  }
  platform.armTimer(second, 7, 20);
  bool boxTookItsKey = false;
  bool boxActiveAgain = false;
  QTimer::singleShot(50, [&] {
    for (QWidget* b : {behind, first}) {
      queueClick(b);
      QTest::mouseClick(b, Qt::LeftButton);
    }
    field->setFocus();
    QTest::keyClicks(field, "pfau");
    QTest::keyClick(behind, Qt::Key_Space);
    QTimer::singleShot(100, [&] {
      QMessageBox* box = shownMessageBox();
      ASSERT_NE(box, nullptr);
      ActivationWatch panel;
      platform.windowWidget(window)->installEventFilter(&panel);
      platform.windowWidget(window)->activateWindow();
      boxActiveAgain =
          QTest::qWaitFor([&] { return panel.activated && box->isActiveWindow(); }, 3000);
      // Enter on the box is its OK.
      QTest::keyClick(box, Qt::Key_Return);
      boxTookItsKey = shownMessageBox() == nullptr;
      if (!boxTookItsKey) {
        box->button(QMessageBox::Ok)->click();
      }
    });
  });
  platform.messageBox("AVR-NET-IO: Problem", "Die Verbindung ist unterbrochen.");
  EXPECT_TRUE(boxActiveAgain);
  EXPECT_TRUE(boxTookItsKey);
  EXPECT_EQ(clicked, 0);
  EXPECT_EQ(static_cast<QLineEdit*>(field)->text(), QString());
  platform.armTimer(second, 7, 60000);  // keeps the tick that waits
  bool ticked = false;
  for (const Event& e : drain(100)) {
    EXPECT_EQ(e.kind, EventKind::TimerTick) << "input behind the box came through";
    ticked = ticked || e.kind == EventKind::TimerTick;
  }
  EXPECT_TRUE(ticked);
  // Afterwards the windows take input again.
  QTest::mouseClick(behind, Qt::LeftButton);
  EXPECT_TRUE(isControl(platform.waitEvent(1000), 3));
}

TEST_F(Events, WindowWithoutCloseBoxStaysOpenSilently) {
  const WindowId message = platform.openWindow(250, 90, "Meldung", FrameKind::TitleOnly);
  QWidget* widget = platform.windowWidget(message);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
  drain(20);
  EXPECT_FALSE(widget->close());
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(platform.waitEvent(50).kind, EventKind::None);
}

TEST_F(Events, ClosingAWindowDropsItsWaitingEvents) {
  const WindowId login = platform.openWindow(250, 70, "Login", FrameKind::SystemMenu);
  platform.addControl(login, button(2, 10, 10));
  platform.armTimer(login, 3, 10);
  QTest::mouseClick(platform.controlWidget(2), Qt::LeftButton);
  platform.windowWidget(login)->close();
  waitAsAnActionDoes(platform, 50);
  platform.closeWindow(login);
  EXPECT_EQ(platform.windowWidget(login), nullptr);
  EXPECT_EQ(platform.waitEvent(100).kind, EventKind::None);
}

// Clicks made while an action runs wait in the queue and come afterwards, in
// order; a click on a button that was disabled for the action is dropped, not
// replayed once the button is enabled again.
TEST_F(Events, InputDuringAnActionComesAfterwardsInOrder) {
  struct Case {
    bool disableMiddle;
    std::vector<int> expected;
  };
  for (const Case& c : {Case{false, {10, 11, 12}}, Case{true, {10, 12}}}) {
    SCOPED_TRACE(c.disableMiddle ? "middle disabled" : "all enabled");
    platform.shutdown();
    window = platform.openWindow(400, 300, "Prüffenster", FrameKind::SystemMenuMinimise);
    for (const int id : {10, 11, 12}) {
      add(button(id, 10 + 80 * (id - 10), 10));
    }
    settle();
    if (c.disableMiddle) {
      platform.setEnabled(11, false);
    }
    for (const int id : {10, 11, 12}) {
      queueClick(platform.controlWidget(id));
    }
    waitAsAnActionDoes(platform, 100);
    if (c.disableMiddle) {
      platform.setEnabled(11, true);
    }
    std::vector<int> ids;
    for (const Event& e : drain(100)) {
      ASSERT_EQ(e.kind, EventKind::Control);
      ids.push_back(e.controlId);
    }
    EXPECT_EQ(ids, c.expected);
  }
}

// The board link's socket and moment are served by every wait: the one for an
// event, the one during an action, and a message box's own.
TEST_F(Events, IoWatchIsServedByEveryWait) {
  settle();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::vector<short> fired;
  const auto record = [&fired](short revents) { fired.push_back(revents); };

  IoWatch readable;
  readable.fd = pair[0];
  platform.watchIo(readable, record);
  QTimer::singleShot(30, [&pair] { ASSERT_EQ(::write(pair[1], "x", 1), 1); });
  EXPECT_EQ(platform.waitEvent(300).kind, EventKind::None);
  EXPECT_EQ(fired, std::vector<short>{POLLIN});

  IoWatch moment;
  moment.wakeAtNs = monotonicNowNs() + 50'000'000;
  platform.watchIo(moment, record);
  acceptNextMessageBox(1000);
  platform.messageBox("AVR-NET-IO: Problem", "Die Verbindung ist unterbrochen.");
  EXPECT_EQ(fired, (std::vector<short>{POLLIN, 0}));

  // A watch replaced before it came never fires.
  platform.watchIo(readable, record);
  platform.watchIo(IoWatch{}, {});
  EXPECT_EQ(platform.waitEvent(100).kind, EventKind::None);
  EXPECT_EQ(fired.size(), 2u);
  ::close(pair[0]);
  ::close(pair[1]);
}

struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    paints += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

TEST_F(Events, WindowRepaintsDuringAnAction) {
  add(control(20, ControlKind::StaticText, 10, 10, 100, 20, "vorher"));
  add(button(10, 10, 40));
  settle();
  PaintCounter counter;
  platform.controlWidget(20)->installEventFilter(&counter);
  platform.controlWidget(10)->installEventFilter(&counter);
  platform.setText(20, "nachher");
  platform.setEnabled(10, false);
  waitAsAnActionDoes(platform, 100);
  EXPECT_GE(counter.paints, 2);
}

}  // namespace
}  // namespace tastomat

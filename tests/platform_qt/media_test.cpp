// SPDX-License-Identifier: MIT
// Sound from the program's media without a sound device, message boxes and
// opening a web address.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <chrono>

#include "tests/platform_qt/platform_fixture.h"

namespace tastomat {
namespace {

class Media : public PlatformTest {};

// With or without a sound device (tests run without one): nothing hangs,
// nothing waits for a sound to end, and an empty number plays nothing.
TEST_F(Media, SoundNeverBlocks) {
  const auto start = std::chrono::steady_clock::now();
  const bool started = platform.startSound();
  EXPECT_TRUE(platform.loadSound(0, "click.wav"));
  EXPECT_FALSE(platform.loadSound(1, "fehlt.wav"));
  for (int i = 0; i < 5; ++i) {
    platform.playSound(0);  // restarts while the last one still sounds
  }
  platform.playSound(1);
  platform.playSound(9);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  RecordProperty("soundDevice", started ? "yes" : "no");
}

// The box belongs to the newest window: centred over it and kept above it by
// the window system. (How it holds the windows back: see the Events tests.)
TEST_F(Media, MessageBoxHasOneOkAndNoIconOverItsWindow) {
  add(button(10, 10, 10));
  settle();
  QWidget* owner = platform.windowWidget(window);
  bool seen = false;
  QTimer::singleShot(20, [&] {
    QMessageBox* box = shownMessageBox();
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->windowTitle(), QString("AVR-NET-IO: Problem"));
    EXPECT_EQ(box->text(), QString("Falsch!   \n\n Neustart & Ende"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->parentWidget(), owner);
    ASSERT_NE(box->windowHandle(), nullptr);
    EXPECT_EQ(box->windowHandle()->transientParent(), owner->windowHandle());
    EXPECT_LE((box->geometry().center() - owner->geometry().center()).manhattanLength(), 4);
    box->button(QMessageBox::Ok)->click();
  });
  platform.messageBox("AVR-NET-IO: Problem", "Falsch!   \r\r Neustart & Ende");
  EXPECT_TRUE(seen);
  EXPECT_EQ(platform.waitEvent(20).kind, EventKind::None);
}

TEST_F(Media, MessageBoxWithoutAnyWindow) {
  platform.closeWindow(window);
  acceptNextMessageBox(20);
  platform.messageBox("DEMO-Tastomat: Problem", "Das Netzwerk kann nicht initialisiert werden!");
  SUCCEED();
}

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

TEST_F(Media, OpenUrlHandsTheAddressToTheDesktop) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  platform.openUrl("https://example.org/bastelwerk?x=1&y=2");
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened[0].toString(), QString("https://example.org/bastelwerk?x=1&y=2"));
}

}  // namespace
}  // namespace tastomat

#include "media_test.moc"

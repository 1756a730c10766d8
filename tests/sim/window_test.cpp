// SPDX-License-Identifier: MIT
// boardsim's window over a running server, offscreen: lamps, inputs and fault buttons as a screen
// reader reads them.
#include "sim/server.h"
#include "sim/window/board_window.h"
#include "sim/window/placement.h"
#include "sim/window/server_driver.h"
#include "tests/support/boardsim_process.h"
#include "tests/support_qt/qt_test_app.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace tastomat::sim {
namespace {

// Drives BoardWindow against a BoardServer on an ephemeral port, with a ServerDriver wired so that
// driver steps refresh the window and window requests wake the driver. A loopback Client talks to
// the server while Qt's event loop keeps both running. Controls are found by accessible name, and
// their state is read from the accessible description. The placement test calls besidePanel
// directly, and the last test runs boardsim twice to compare logs. The terminator is five plain
// characters: a blank, a backslash, r, a backslash and n.
const std::string terminator = " \\r\\n";

// A loopback client that never blocks the event loop the server runs in.
class Client {
 public:
  // connect runs in the constructor and never throws: a failure only leaves its errno in
  // connectError_, which the unplugged case checks for ECONNREFUSED.
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connectError_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                        ? 0
                        : errno;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  int connectError() const { return connectError_; }
  int readError() const { return readError_; }

  void send(const std::string& command) {
    const std::string bytes = command + terminator;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; a
    // failed ASSERT ends only this function, not the test.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Lets the event loop run until `size` bytes came, the stream ended, or timeoutMs.
  std::string read(std::size_t size, int timeoutMs = 5000) {
    std::string bytes;
    // qWaitFor keeps Qt's event loop running between polls so the server can answer, and
    // MSG_DONTWAIT keeps each poll from blocking. The result is whatever arrived, which can be
    // fewer than size bytes on timeout or error. The qWaitFor result is dropped because callers
    // compare the bytes.
    static_cast<void>(QTest::qWaitFor(
        [&] {
          char buffer[256];
          const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
          if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
          } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            readError_ = n == 0 ? -1 : errno;
            return true;
          }
          return bytes.size() >= size;
        },
        timeoutMs));
    return bytes;
  }

  // size should be the expected reply's byte count, such as 5 for ACK CR LF: a larger one waits
  // out the timeout, and a smaller one may return only part of the reply.
  std::string ask(const std::string& command, std::size_t size) {
    send(command);
    return read(size);
  }

 private:
  int fd_;
  int connectError_ = 0;
  int readError_ = 0;  // errno of a failed read, -1 for end of stream
};

class BoardWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureQtApplication(); }

  // Port 0 lets the system pick a free port, which is read back through server_->port(), and
  // start() returns an empty string on success. Both connections are made before the driver
  // starts, so its first step already refreshes the window.
  void start(SimOptions options = {}) {
    options.port = 0;
    server_ = std::make_unique<BoardServer>(options);
    window_ = std::make_unique<BoardWindow>(*server_);
    ASSERT_EQ(server_->start(), "");
    driver_ = std::make_unique<ServerDriver>(*server_);
    QObject::connect(driver_.get(), &ServerDriver::stepped, window_.get(), &BoardWindow::refresh);
    QObject::connect(window_.get(), &BoardWindow::requested, driver_.get(), &ServerDriver::wake);
    window_->show();
    driver_->start();
  }

  void TearDown() override {
    // Only a started fixture has a driver to stop; the check covers tests that failed before
    // start.
    if (driver_) {
      driver_->stop("test-end");
    }
  }

  template <typename W = QWidget>
  W* find(const QString& name) {
    for (W* widget : window_->findChildren<W*>()) {
      if (widget->accessibleName() == name) {
        return widget;
      }
    }
    ADD_FAILURE() << "no control named " << name.toStdString();
    return nullptr;
  }
  // What a screen reader reads as the control's state.
  std::string state(const QString& name) {
    QWidget* widget = find(name);
    return widget == nullptr ? "" : widget->accessibleDescription().toStdString();
  }
  std::vector<std::string> socketsOn() {
    std::vector<std::string> on;
    for (int n = 1; n <= DeviceModel::socketCount; ++n) {
      // Socket names pad the number to two digits, from Steckdose 01 up to socketCount.
      const QString name = QStringLiteral("Steckdose %1").arg(n, 2, 10, QLatin1Char('0'));
      if (state(name) == "EIN") {
        on.push_back(name.toStdString());
      }
    }
    return on;
  }
  void click(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr);
    button->click();
  }

  std::unique_ptr<BoardServer> server_;
  std::unique_ptr<BoardWindow> window_;
  std::unique_ptr<ServerDriver> driver_;
};

std::vector<std::string> pressSteps(int remoteLevel7, int row, int channelOutput) {
  // One full press and release on remote 1 or 2, with output 8 kept low: row high, channel high,
  // channel low, row low, then both remote outputs low. For example, pressSteps(1, 1, 4) is remote
  // 2, EIN row, channel output 4, which turns device 06 on.
  return {"7." + std::to_string(remoteLevel7),
          "8.0",
          std::to_string(row) + ".1",
          std::to_string(channelOutput) + ".1",
          std::to_string(channelOutput) + ".0",
          std::to_string(row) + ".0",
          "7.0",
          "8.0"};
}

TEST_F(BoardWindowTest, PressesLightTheOutputsAndSwitchTheirSockets) {
  start();
  Client client(server_->port());
  EXPECT_EQ(socketsOn(), std::vector<std::string>{});
  const std::vector<std::string> device06On = pressSteps(1, 1, 4);
  for (std::size_t i = 0; i < 4; ++i) {
    // The first four steps leave the key held: remote 2 selected, row and channel high.
    EXPECT_EQ(client.ask("setport " + device06On[i], 5), "ACK\r\n");
  }
  // The key is held: row (1), channel 2 (4) and remote 2 (7) on.
  for (const auto& [name, wanted] :
       std::vector<std::pair<QString, std::string>>{{"Ausgang 1", "EIN"},
                                                    {"Ausgang 2", "AUS"},
                                                    {"Ausgang 4", "EIN"},
                                                    {"Ausgang 7", "EIN"},
                                                    {"Ausgang 8", "AUS"}}) {
    EXPECT_EQ(state(name), wanted) << name.toStdString();
  }
  EXPECT_EQ(find<QLabel>("Gedrückte Taste")->text().toStdString(),
            "Gedrückte Taste: Device 06: EIN");
  // The remaining four release the key and return both remote outputs to low.
  for (std::size_t i = 4; i < device06On.size(); ++i) {
    EXPECT_EQ(client.ask("setport " + device06On[i], 5), "ACK\r\n");
  }
  EXPECT_EQ(state("Ausgang 7"), "AUS");
  EXPECT_EQ(socketsOn(), std::vector<std::string>{"Steckdose 06"});

  // Remote control 2's group AUS: four AUS presses, 05 to 08.
  for (int channel = 3; channel <= 6; ++channel) {
    // Channel outputs 3 to 6 on remote 2 with the AUS row are devices 05 to 08, which include 06.
    for (const std::string& step : pressSteps(1, 2, channel)) {
      EXPECT_EQ(client.ask("setport " + step, 5), "ACK\r\n");
    }
  }
  EXPECT_EQ(socketsOn(), std::vector<std::string>{});

  // The newest command on top, with its pause since the one before.
  auto* commands = find<QTreeWidget>("Letzte Befehle");
  ASSERT_NE(commands, nullptr);
  // Column 2 holds the command without the terminator and column 1 the pause; the newest entry is
  // the last step of the last press, setport 8.0.
  EXPECT_EQ(commands->topLevelItem(0)->text(2).toStdString(), "setport 8.0");
  EXPECT_TRUE(commands->topLevelItem(0)->text(1).endsWith(QStringLiteral(" ms")));
}

TEST_F(BoardWindowTest, InputsSetInTheWindowAreWhatTheBoardAnswers) {
  SimOptions options;
  // Counts for analogue inputs 1 and 2, then the levels of digital inputs 1 and 2; 512 counts is
  // shown as 2,50 V, with a decimal comma.
  options.inputs = {512, 1023, 1, 0};
  start(options);
  Client client(server_->port());
  EXPECT_EQ(state("Analogeingang 1 Volt"), "2,50 V");
  struct Case {
    QString slider;
    int counts;
    std::string query;
    std::string reply;
    std::string volts;
  };
  for (const Case& c : {Case{"Analogeingang 1", 205, "GETADC 1", "205\r\n", "1,00 V"},
                        Case{"Analogeingang 2", 0, "GETADC 2", "0\r\n", "0,00 V"},
                        Case{"Analogeingang 1", 1023, "GETADC 1", "1023\r\n", "4,99 V"}}) {
    QSlider* slider = nullptr;
    // The loop keeps the last slider with the wanted name rather than the first.
    for (auto* s : window_->findChildren<QSlider*>()) {
      slider = s->accessibleName() == c.slider ? s : slider;
    }
    ASSERT_NE(slider, nullptr);
    // Moving the slider is enough for the next GETADC to answer the new count; the slider's
    // description gives the count, and a separate Volt control gives the voltage.
    slider->setValue(c.counts);
    EXPECT_EQ(client.ask(c.query, c.reply.size()), c.reply);
    EXPECT_EQ(slider->accessibleDescription().toStdString(), std::to_string(c.counts));
    EXPECT_EQ(state(c.slider + " Volt"), c.volts);
  }
  // Each click toggles a digital input: input 1 goes from 1 to 0 and input 2 from 0 to 1, and the
  // board's replies follow.
  click("Digitaleingang 1");
  click("Digitaleingang 2");
  EXPECT_EQ(client.ask("GETPORT 1", 3), "0\r\n");
  EXPECT_EQ(client.ask("GETPORT 2", 3), "1\r\n");
  EXPECT_EQ(state("Digitaleingang 2"), "EIN");
  EXPECT_EQ(state("Digitaleingang 1"), "AUS");
}

// The window is one narrow column: an entry too long for "Befehl" wraps, and
// its row grows to show every line of it.
TEST_F(BoardWindowTest, ALongEntryIsShownWholeOnSeveralLines) {
  start();
  Client client(server_->port());
  const std::string command = "setport 4.1 and far too many words for the narrow column";
  // The long text is not a valid setport, so the reply is NAK ARGUMENT, 14 bytes; only how the
  // entry is shown matters here.
  EXPECT_EQ(client.ask(command, 14), "NAK ARGUMENT\r\n");
  auto* commands = find<QTreeWidget>("Letzte Befehle");
  ASSERT_NE(commands, nullptr);
  QTreeWidgetItem* row = commands->topLevelItem(0);
  ASSERT_EQ(row->text(2).toStdString(), command);
  const QFontMetrics metrics(row->font(2));
  const int width = commands->columnWidth(2);
  // The check means nothing if the text fits on one line, so that is asserted first; the wrapped
  // height is then measured with the row's own font in a box as wide as the column.
  ASSERT_GT(metrics.horizontalAdvance(row->text(2)), width) << "meant to need several lines";
  const QRect wrapped =
      metrics.boundingRect(QRect(0, 0, width, 10'000), Qt::TextWordWrap, row->text(2));
  EXPECT_GE(commands->visualItemRect(row).height(), wrapped.height());
  // The tooltip also carries the full entry.
  EXPECT_EQ(row->toolTip(2), row->text(2));
}

TEST_F(BoardWindowTest, NamesEveryOpenConnection) {
  start();
  auto first = std::make_unique<Client>(server_->port());
  Client second(server_->port());
  EXPECT_EQ(first->ask("GETPORT 1", 3), "1\r\n");
  EXPECT_EQ(second.ask("GETPORT 2", 3), "1\r\n");
  // Connections are numbered in order of arrival; with two open, the label uses the plural and
  // lists both.
  EXPECT_EQ(find<QLabel>("Verbindung")->text().toStdString(), "Verbunden (Verbindungen 1, 2)");
  first.reset();
  // The server notices the first client's close only while its event loop runs, so the label is
  // polled instead of read at once.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return find<QLabel>("Verbindung")->text() == QStringLiteral("Verbunden (Verbindung 2)");
  }));
}

TEST_F(BoardWindowTest, FaultButtonsUseTheBoardsSwitches) {
  SimOptions options;
  options.inputs.adc1 = 512;
  options.faults.lateMs = 300;
  start(options);
  auto first = std::make_unique<Client>(server_->port());
  EXPECT_EQ(first->ask("GETADC 1", 5), "512\r\n");

  // Late once: this reply never early, the next one as usual.
  click("Einmal spät antworten");
  // The click arms one late reply: this GETADC takes at least lateMs, 300 ms or 300'000 µs on the
  // monotonic clock, and the next one is on time again.
  const std::int64_t sentAt = monotonicUsecNow();
  EXPECT_EQ(first->ask("GETADC 1", 5), "512\r\n");
  EXPECT_GE(monotonicUsecNow() - sentAt, 300'000);
  EXPECT_EQ(first->ask("GETADC 1", 5), "512\r\n");

  // Schweigen toggles silence: while it is on, a command gets no reply within 300 ms, and a second
  // click turns it off.
  click("Schweigen");
  first->send("GETADC 1");
  EXPECT_EQ(first->read(5, 300), "");
  click("Schweigen");
  EXPECT_EQ(first->ask("GETADC 1", 5), "512\r\n");

  // Restart: reset, then the next connection is taken.
  EXPECT_EQ(find<QLabel>("Verbindung")->text().toStdString(), "Verbunden (Verbindung 1)");
  // The restart resets the open connection, which shows as ECONNRESET on the next read, and the
  // next client to connect is numbered 2.
  click("Neustart");
  first->read(1);
  EXPECT_EQ(first->readError(), ECONNRESET);
  first.reset();
  Client second(server_->port());
  EXPECT_EQ(second.ask("GETADC 1", 5), "512\r\n");
  EXPECT_EQ(find<QLabel>("Verbindung")->text().toStdString(), "Verbunden (Verbindung 2)");

  // Unplugged: the client dropped, connects refused, until plugged in again.
  click("Stecker ziehen");
  // Unplugging resets the connection and makes new connects fail with ECONNREFUSED. The same
  // button is then named Stecker einstecken, and plugging back in restores the name Stecker
  // ziehen.
  second.read(1);
  EXPECT_EQ(second.readError(), ECONNRESET);
  EXPECT_EQ(Client(server_->port()).connectError(), ECONNREFUSED);
  auto* plug = find<QAbstractButton>("Stecker einstecken");
  ASSERT_NE(plug, nullptr);
  plug->click();
  Client third(server_->port());
  EXPECT_EQ(third.ask("GETADC 1", 5), "512\r\n");
  EXPECT_NE(find<QAbstractButton>("Stecker ziehen"), nullptr);
}

// The window is a view: boardsim logs the same lines, in the same order, with
// it as without it, also for replies that are late or split.
// The board's window, as it lays itself out, opens beside the panel's
// centred main window on screens from 1280 x 1024 up (a taskbar may take a
// strip): frames included, both lie whole on the screen and do not overlap.
// On a smaller screen it still lies whole on the screen.
TEST_F(BoardWindowTest, OpensBesideThePanelWithoutCoveringIt) {
  start();
  // besidePanel is asked to fit sizeHint; adding frameAllowance, a set of margins, grows the
  // client rectangle to the window's outer frame.
  const QSize wanted = window_->sizeHint();
  struct Screen {
    QRect available;
    bool roomForBoth;
  };
  // The third screen loses a 32-pixel strip at the top and the fifth lies to the right of a
  // 1920-wide screen; only 1024 × 768 is too small for both windows.
  const Screen screens[] = {
      {{0, 0, 1280, 1024}, true}, {{0, 0, 1920, 1080}, true},    {{0, 32, 1280, 992}, true},
      {{0, 0, 2560, 1440}, true}, {{1920, 0, 1280, 1024}, true}, {{0, 0, 1024, 768}, false},
  };
  for (const Screen& screen : screens) {
    const QRect& available = screen.available;
    SCOPED_TRACE(QStringLiteral("%1x%2 at %3,%4")
                     .arg(available.width())
                     .arg(available.height())
                     .arg(available.x())
                     .arg(available.y())
                     .toStdString());
    const QRect client = besidePanel(available, wanted);
    const QRect board = client + frameAllowance;
    EXPECT_TRUE(available.contains(board))
        << board.x() << "," << board.y() << " " << board.width() << "x" << board.height();
    if (screen.roomForBoth) {
      QRect panel(0, 0, 590, 510);  // as the panel opens it: centred
      panel.moveCenter(available.center());
      panel += frameAllowance;
      EXPECT_FALSE(board.intersects(panel));
      // With room, the board keeps its full hinted width, starts right of the panel's frame within
      // 20 pixels, and is tall enough for the minimum size hint.
      EXPECT_EQ(board.width(), wanted.width() + frameAllowance.left() + frameAllowance.right());
      EXPECT_GT(board.left(), panel.right()) << "right of the panel";
      EXPECT_LE(board.left() - panel.right(), 20) << "beside it, not far off";
      EXPECT_GE(client.height(), window_->minimumSizeHint().height()) << "room for every control";
    }
  }
}

TEST(BoardWindowProcess, LogsExactlyAsTheHeadlessBoard) {
  ensureQtApplication();  // the client waits with Qt's event loop
  // --late-reply 2 delays the second reply by --late-ms 1000, --split turns on split replies, and
  // --adc1 sets the count that GETADC 1 answers.
  const std::vector<std::string> faults = {"--late-reply", "2",      "--late-ms", "1000",
                                           "--split",      "--adc1", "300"};
  std::vector<std::vector<std::string>> logs;
  for (const bool window : {false, true}) {
    std::vector<std::string> args = faults;
    if (window) {
      args.push_back("--window");
    }
    // Each run is its own boardsim process with its own log; the client's scope ends before the
    // wait, so the log receives its #close.
    BoardsimProcess sim(args);
    {
      Client client(sim.port());
      EXPECT_EQ(client.ask("setport 7.1", 5), "ACK\r\n");
      client.send("GETADC 1");  // answered a second late
      // After 50 ms the late reply is still pending; the later commands get their own replies
      // first, and the late 300 arrives last.
      EXPECT_EQ(client.read(5, 50), "");
      EXPECT_EQ(client.ask("GETADC 1", 5), "300\r\n");
      EXPECT_EQ(client.ask("setport 1.1", 5), "ACK\r\n");
      EXPECT_EQ(client.ask("setport 4.1", 5), "ACK\r\n");
      EXPECT_EQ(client.ask("bogus", 13), "NAK COMMAND\r\n");
      EXPECT_EQ(client.read(5), "300\r\n");
    }
    EXPECT_TRUE(sim.waitForEntry("#close")) << sim.logText();
    std::vector<std::string> texts;
    for (const SimLogEntry& e : sim.readLog()) {
      // #listen lines are left out of the comparison; all other texts must match in content and
      // order, and the times are not compared.
      if (e.text.rfind("#listen", 0) != 0) {
        texts.push_back(e.text);
      }
    }
    logs.push_back(texts);
  }
  EXPECT_EQ(logs[1], logs[0]);
}

}  // namespace
}  // namespace tastomat::sim

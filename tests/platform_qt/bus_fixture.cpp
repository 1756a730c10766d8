// SPDX-License-Identifier: MIT
// A session bus of the test process's own (dbus-daemon), and helpers to play the other programs on
// it: plain connections that hold a name, call the panel, or look at a name's queue.
#include "tests/platform_qt/bus_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTest>

#include <cstdlib>
#include <string>

namespace tastomat {

// Forks a dbus-daemon, reads the one line holding its address from a pipe, and exports that
// address as DBUS_SESSION_BUS_ADDRESS for the rest of the process; an empty address fails the
// environment's setup.
void PrivateSessionBus::SetUp() {
  int out[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of the exec'd daemon; only the stdout copy made by dup2
  // survives the exec, because dup2 does not carry the flag over.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t parent = getpid();
  pid_ = fork();
  ASSERT_GE(pid_, 0);
  if (pid_ == 0) {
    // The daemon ends with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Checks after arming the death signal: if the parent had already died between fork and prctl,
    // no signal would ever come, so the child quits here.
    if (getppid() != parent) {
      _exit(1);
    }
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    // --print-address=1 writes the address to fd 1, which is now the pipe; --nofork keeps the
    // daemon in this pid, so TearDown's kill and waitpid reach it.
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without closing the parent's write end, read would never see end of file if the daemon died
  // silently, and the loop would wait out every timeout.
  close(out[1]);
  std::string address;
  pollfd readable{out[0], POLLIN, 0};
  char c = 0;
  // Ends at the newline, which is not kept, or after 10 s without a byte, on a poll or read error,
  // or at end of file; any of the last four can leave the address empty.
  while (poll(&readable, 1, 10'000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') {
    address += c;
  }
  close(out[0]);
  ASSERT_FALSE(address.empty()) << "dbus-daemon gave no address";
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

// Only acts when SetUp forked; resetting pid_ to -1 makes a second call do nothing.
void PrivateSessionBus::TearDown() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

void NoSessionBus::SetUp() {
  // No process can listen on this path, so every connection attempt to the session bus fails.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tastomat-test/bus", 1);
}

// Each connection gets its own name so several OtherPrograms in one process have separate
// connections and unique names on the bus.
OtherProgram::OtherProgram(const QString& connectionName)
    : connectionName_(connectionName),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
  EXPECT_TRUE(bus_->isConnected()) << connectionName.toStdString();
}

// With QueueService a held name puts this connection in the queue and the reply is not
// ServiceRegistered, so this returns false; an error reply also gives false and a test failure.
bool OtherProgram::claim(const QString& name) {
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus_->interface()->registerService(name, QDBusConnectionInterface::QueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
  EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
  return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

void OtherProgram::release(const QString& name) {
  bus_->interface()->unregisterService(name);
}

// Calls the daemon's ListQueuedOwners directly; an error reply, as for a name nobody holds, gives
// an empty list.
QStringList OtherProgram::queueOf(const QString& name) {
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
  const QDBusReply<QStringList> reply = bus_->call(QDBusMessage(call) << name);
  return reply.isValid() ? reply.value() : QStringList();  // NameHasNoOwner: nobody
}

void OtherProgram::disconnect() {
  // Guards the second call, when the destructor runs after an explicit disconnect.
  if (bus_) {
    bus_.reset();  // the last reference: the connection closes
    // Drops the name from Qt's table of named connections, so a later OtherProgram may use the
    // same name.
    QDBusConnection::disconnectFromBus(connectionName_);
  }
}

CallOffer testOffer() {
  CallOffer offer;
  offer.busName = "example.tastomat.DemoTastomat";
  offer.objectPath = "/example/tastomat/DemoTastomat";
  offer.interfaceName = "example.tastomat.DemoTastomat.Board";
  offer.methods = {
      {"SwitchOn", {{"device", "u"}, {"pressMs", "u"}}},
      {"SwitchOff", {{"device", "u"}, {"pressMs", "u"}}},
      {"GroupOn", {{"remotes", "s"}, {"pressMs", "u"}}},
      {"ReadInputs", {}},
  };
  // The refusal code and text are what the shutdown test expects on every unanswered call; the
  // busy pair is what calls get while a message box shows.
  offer.refusedCode = 1;
  offer.refusedMessage = "Das Programm wird beendet.";
  offer.busyCode = 6;
  offer.busyMessage = "Bitte später.";
  offer.startedSignal = "CallStarted";
  return offer;
}

BusClaim offerAndWait(Platform& platform, const CallOffer& offer) {
  // offerCalls must return Asking at once; the loop then runs events for up to 10 s until the
  // claim changes, and a timeout leaves Asking as the result.
  EXPECT_EQ(platform.offerCalls(offer), BusClaim::Asking) << "the bus's answer comes later";
  EXPECT_TRUE(
      QTest::qWaitFor([&platform] { return platform.busClaim() != BusClaim::Asking; }, 10'000));
  return platform.busClaim();
}

// The arguments go on the wire with the types of their QVariants, so a QString where the offer has
// "u" gives a signature the panel refuses.
QDBusMessage callOf(const QString& method, const QVariantList& arguments) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("example.tastomat.DemoTastomat"),
                                     QStringLiteral("/example/tastomat/DemoTastomat"),
                                     QStringLiteral("example.tastomat.DemoTastomat.Board"), method);
  call.setArguments(arguments);
  return call;
}

TurnRequest switchOnRequest(int giveUpInMs) {
  TurnRequest request;
  request.busName = "example.tastomat.DemoTastomat";
  request.objectPath = "/example/tastomat/DemoTastomat";
  request.interfaceName = "example.tastomat.DemoTastomat.Board";
  request.method = "SwitchOn";
  request.numbers = {3, 1250};
  request.signature = "uu";
  request.callTimeoutMs = 20'000;
  request.startedSignal = "CallStarted";
  // The factor is applied in 64 bits; giveUpInMs 800 gives now + 800,000,000 ns.
  request.giveUpAtNs = monotonicNowNs() + std::int64_t{giveUpInMs} * 1'000'000;
  return request;
}

bool finishes(QDBusPendingCall& call, int timeoutMs) {
  // Runs this thread's event loop while waiting, which the pending call needs in order to finish.
  return QTest::qWaitFor([&call] { return call.isFinished(); }, timeoutMs);
}

}  // namespace tastomat

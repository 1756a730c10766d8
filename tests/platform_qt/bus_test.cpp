// SPDX-License-Identifier: MIT
// The session bus on a dbus-daemon of the test's own: calls to the panel come as events in order
// with clicks, held during actions and boxes, answered once, refused at shutdown; the panel
// queues for its name. The companion's turn: the name, the panel's answer, waiting behind
// another companion, giving up, and an owner that ends with the call.
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/bus_turn.h"
#include "tests/platform_qt/bus_fixture.h"
#include "tests/platform_qt/platform_fixture.h"

namespace tastomat {
namespace {

// Registered during static initialisation so the daemon runs and its address is exported before
// any test, and so before QtDBus reads the address.
const auto* const privateBus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

const QString busName = QStringLiteral("example.tastomat.DemoTastomat");
const QString objectPath = QStringLiteral("/example/tastomat/DemoTastomat");

// The unique name of this process's default session connection, which the tests expect to find in
// the name's queue for the panel.
QString panelConnection() {
  return QDBusConnection::sessionBus().baseService();
}

// The answer's three values, or the error's name.
struct Reply {
  std::string error;
  int code = -1;
  QString message;
  QStringList inputs;
};

// An error reply fills only the error name and leaves code at -1; a reply that is not three values
// fails the signature check and keeps the defaults.
Reply replyOf(const QDBusPendingCall& call) {
  const QDBusMessage reply = call.reply();
  Reply result;
  if (reply.type() != QDBusMessage::ReplyMessage) {
    result.error = reply.errorName().toStdString();
    return result;
  }
  // int code, string message, array of strings inputs, in that order.
  EXPECT_EQ(reply.signature(), QStringLiteral("isas"));
  const QVariantList values = reply.arguments();
  if (values.size() == 3) {
    result.code = values[0].toInt();
    result.message = values[1].toString();
    result.inputs = values[2].toStringList();
  }
  return result;
}

// Event arguments are std::string, so QString-free expected lists are built from literals here.
std::vector<std::string> texts(std::initializer_list<const char*> list) {
  return {list.begin(), list.end()};
}

// One companion's turn on a thread of its own, so this thread can serve the
// panel and the other programs meanwhile. afterTurn runs on that thread once
// takeTurn returned, before the turn ends.
class TurnThread {
 public:
  explicit TurnThread(const TurnRequest& request, std::function<void()> afterTurn = {})
      : start_(Clock::now()),
        thread_(QThread::create([this, request, afterTurn = std::move(afterTurn)] {
          // The BusTurn is made, used and destroyed on the new thread itself.
          const std::unique_ptr<BusTurn> busTurn = makeBusTurn();
          turn_ = busTurn->takeTurn(request);
          // Measured from construction, after takeTurn and before afterTurn, so afterTurn's own
          // time is not counted.
          tookMs_ = msSince(start_);
          if (afterTurn) {
            afterTurn();
          }
          // endTurn comes after afterTurn, so afterTurn sees the queue while the turn still
          // stands.
          busTurn->endTurn();
        })) {
    thread_->start();
  }
  TurnThread(const TurnThread&) = delete;
  TurnThread& operator=(const TurnThread&) = delete;
  // Waiting keeps this object alive as long as the lambda uses its members.
  ~TurnThread() { thread_->wait(); }

  bool finished() const { return thread_->isFinished(); }
  // Serves this thread's events until the turn is over; false if it is not
  // within timeoutMs.
  bool ends(int timeoutMs) {
    return QTest::qWaitFor([this] { return thread_->isFinished(); }, timeoutMs);
  }
  const Turn& turn() const { return turn_; }
  long long tookMs() const { return tookMs_; }

 private:
  Clock::time_point start_;
  Turn turn_;
  long long tookMs_ = -1;
  // Declared last so start_, turn_ and tookMs_ are initialised before the thread is created and
  // started.
  std::unique_ptr<QThread> thread_;
};

// What a connection without any object answers, counting the calls: another
// companion holding the name for the length of its action.
class NothingOffered final : public QDBusVirtualObject {
 public:
  QString introspect(const QString& /*path*/) const override { return {}; }
  // Each call counts and gets an UnknownObject error, so the caller finds no panel behind the
  // name.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    ++calls;
    connection.send(message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("none")));
    return true;
  }
  // Atomic because the test reads it while the turn's thread is running.
  std::atomic<int> calls{0};
};

// An owner that takes the call and never answers it; it may say first that
// the call starts, as the panel does.
class Silent final : public QDBusVirtualObject {
 public:
  QString introspect(const QString& /*path*/) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Marks the reply as delayed so Qt does not answer on return; the caller then gets nothing
    // until the connection goes away.
    message.setDelayedReply(true);
    if (sayStarted) {
      // message.service() of an incoming call is the caller, so the signal goes to the caller
      // alone.
      connection.send(QDBusMessage::createTargetedSignal(
          message.service(), message.path(), message.interface(), QStringLiteral("CallStarted")));
    }
    // Kept so the test can wait until the call has arrived before dropping the owner.
    taken.push_back(message);
    return true;
  }
  bool sayStarted = false;
  std::vector<QDBusMessage> taken;
};

class Bus : public PlatformTest {};

TEST_F(Bus, ACallComesAsAnEventAndItsAnswerReachesTheCaller) {
  settle();
  // The fixture's window is up before offering; the claim must end as Owned.
  ASSERT_EQ(offerAndWait(platform), BusClaim::Owned);
  EXPECT_EQ(platform.busClaim(), BusClaim::Owned);
  OtherProgram caller(QStringLiteral("caller"));
  const std::int64_t sentAt = monotonicNowNs();
  QDBusPendingCall call = caller.bus().asyncCall(
      callOf(QStringLiteral("GroupOn"), {QStringLiteral("all"), QVariant::fromValue(2500U)}));

  const Event event = platform.waitEvent(5000);
  ASSERT_EQ(event.kind, EventKind::Call);
  EXPECT_NE(event.call.id, 0U);
  EXPECT_EQ(event.call.method, "GroupOn");
  // Arguments arrive as text, so the unsigned 2500 reads back as "2500".
  EXPECT_EQ(event.call.args, texts({"all", "2500"}));
  EXPECT_GE(event.call.arrivedAtNs, sentAt);
  EXPECT_LE(event.call.arrivedAtNs, monotonicNowNs());
  // The call takes a serial in the same sequence as other queued events.
  EXPECT_EQ(event.serial, platform.lastQueuedSerial());
  // Unanswered until the program answers.
  EXPECT_EQ(platform.waitEvent(200).kind, EventKind::None);
  EXPECT_FALSE(call.isFinished());

  platform.answerCall(event.call.id, CallAnswer{0, "Erledigt.", {"1", "0", "1"}});
  // A second answer to an answered call and an answer to an unknown id must leave the first reply
  // unchanged.
  platform.answerCall(event.call.id, CallAnswer{4, "Noch einmal.", {}});  // ignored
  platform.answerCall(event.call.id + 100, CallAnswer{4, "Niemand.", {}});
  ASSERT_TRUE(finishes(call, 5000));
  const Reply reply = replyOf(call);
  EXPECT_EQ(reply.error, "");
  EXPECT_EQ(reply.code, 0);
  EXPECT_EQ(reply.message, QStringLiteral("Erledigt."));
  EXPECT_EQ(reply.inputs, (QStringList{"1", "0", "1"}));

  // The next call, without arguments, has the next id; closing the window it
  // came in under does not drop it.
  QDBusPendingCall next = caller.bus().asyncCall(callOf(QStringLiteral("ReadInputs"), {}));
  // Waiting until the call is queued makes sure it is already in the queue when its window closes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.lastQueuedSerial() > event.serial; }, 5000));
  platform.closeWindow(window);
  // A wait of 0 suffices: the call is queued already.
  const Event second = platform.waitEvent(0);
  ASSERT_EQ(second.kind, EventKind::Call);
  // Ids count up by one from call to call.
  EXPECT_EQ(second.call.id, event.call.id + 1);
  EXPECT_EQ(second.call.method, "ReadInputs");
  EXPECT_TRUE(second.call.args.empty());
  platform.answerCall(second.call.id, CallAnswer{1, "Nicht alle Eingänge gelesen.", {}});
  ASSERT_TRUE(finishes(next, 5000));
  EXPECT_EQ(replyOf(next).code, 1);
  EXPECT_EQ(replyOf(next).message, QStringLiteral("Nicht alle Eingänge gelesen."));
  // Closing the window must not be taken as a request to end the program.
  EXPECT_FALSE(platform.closeRequested());
}

TEST_F(Bus, CallsOutsideTheOfferAreRefusedAndNotQueued) {
  settle();
  ASSERT_EQ(offerAndWait(platform), BusClaim::Owned);
  OtherProgram caller(QStringLiteral("caller"));
  QDBusPendingCall wrongSignature = caller.bus().asyncCall(
      callOf(QStringLiteral("SwitchOn"), {QStringLiteral("3"), QVariant::fromValue(1250U)}));
  QDBusPendingCall tooFew =
      caller.bus().asyncCall(callOf(QStringLiteral("SwitchOn"), {QVariant::fromValue(3U)}));
  QDBusPendingCall unknown = caller.bus().asyncCall(callOf(QStringLiteral("SelfDestruct"), {}));
  QDBusPendingCall wrongInterface = caller.bus().asyncCall(QDBusMessage::createMethodCall(
      busName, objectPath, QStringLiteral("example.Other"), QStringLiteral("ReadInputs")));
  // Every refusal comes from the panel's side at once, without the program answering.
  for (QDBusPendingCall* call : {&wrongSignature, &tooFew, &unknown, &wrongInterface}) {
    ASSERT_TRUE(finishes(*call, 5000));
  }
  EXPECT_EQ(replyOf(wrongSignature).error, "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(replyOf(tooFew).error, "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(replyOf(unknown).error, "org.freedesktop.DBus.Error.UnknownMethod");
  EXPECT_EQ(replyOf(wrongInterface).error, "org.freedesktop.DBus.Error.UnknownInterface");
  EXPECT_EQ(platform.waitEvent(200).kind, EventKind::None);
  // Still 0: none of the four refused calls took a serial.
  EXPECT_EQ(platform.lastQueuedSerial(), 0U);
}

TEST_F(Bus, IntrospectionDescribesTheOffer) {
  settle();
  ASSERT_EQ(offerAndWait(platform), BusClaim::Owned);
  OtherProgram caller(QStringLiteral("caller"));
  QDBusPendingCall call = caller.bus().asyncCall(QDBusMessage::createMethodCall(
      busName, objectPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
      QStringLiteral("Introspect")));
  ASSERT_TRUE(finishes(call, 5000));
  const QDBusMessage reply = call.reply();
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const QString xml = reply.arguments().value(0).toString();
  for (const char* part : {
           R"(<interface name="example.tastomat.DemoTastomat.Board">)",
           R"(<method name="GroupOn">)",
           R"(<arg name="remotes" type="s" direction="in"/>)",
           R"(<arg name="pressMs" type="u" direction="in"/>)",
           R"(<method name="ReadInputs">)",
           R"(<arg name="code" type="i" direction="out"/>)",
           R"(<arg name="message" type="s" direction="out"/>)",
           R"(<arg name="inputs" type="as" direction="out"/>)",
       }) {
    EXPECT_TRUE(xml.contains(QLatin1String(part))) << part << "\n" << xml.toStdString();
  }
  // Cuts out the offered interface from its name to its closing tag; exactly four methods in it
  // means nothing beyond the offer is described there.
  const qsizetype board = xml.indexOf(QStringLiteral("example.tastomat.DemoTastomat.Board"));
  const QString offered =
      xml.mid(board, xml.indexOf(QStringLiteral("</interface>"), board) - board);
  EXPECT_EQ(offered.count(QStringLiteral("<method ")), 4) << offered.toStdString();
  EXPECT_EQ(platform.waitEvent(100).kind, EventKind::None);
}

TEST_F(Bus, ACallDuringAnActionWaitsInTheQueueBehindAnEarlierClick) {
  add(button(10, 10, 10));
  settle();
  ASSERT_EQ(offerAndWait(platform), BusClaim::Owned);
  OtherProgram caller(QStringLiteral("caller"));
  std::optional<QDBusPendingCall> call;
  // The click at 20 ms and the call at 80 ms both come while waitDuringAction serves events.
  QTimer::singleShot(20, [this] { queueClick(platform.controlWidget(10)); });
  QTimer::singleShot(80, [&] {
    call = caller.bus().asyncCall(
        callOf(QStringLiteral("SwitchOff"), {QVariant::fromValue(8U), QVariant::fromValue(500U)}));
  });
  // An action that lasts until both are in the queue (at most 10 s).
  const std::uint64_t before = platform.lastQueuedSerial();
  bool over = false;
  IoWatch moment;
  // A watch that fires after 10 s bounds the action; over turning true means the two never both
  // arrived.
  moment.wakeAtNs = monotonicNowNs() + 10'000'000'000;
  platform.watchIo(moment, [&over](short) { over = true; });
  // Each pass serves events once; the loop ends when two new serials, the click's and the call's,
  // are queued.
  while (!over && platform.lastQueuedSerial() < before + 2) {
    platform.waitDuringAction();
  }
  // An empty watch removes the timer so it cannot fire in later tests.
  platform.watchIo(IoWatch{}, {});
  EXPECT_FALSE(over);
  EXPECT_EQ(platform.lastQueuedSerial(), before + 2) << "both came in during the action";
  ASSERT_TRUE(call);
  EXPECT_FALSE(call->isFinished());

  // The click came first, so it is dequeued before the call.
  EXPECT_TRUE(isControl(platform.waitEvent(0), 10));
  const Event event = platform.waitEvent(0);
  ASSERT_EQ(event.kind, EventKind::Call);
  EXPECT_EQ(event.call.method, "SwitchOff");
  EXPECT_EQ(event.call.args, texts({"8", "500"}));
  platform.answerCall(event.call.id, CallAnswer{0, "Aus.", {}});
  ASSERT_TRUE(finishes(*call, 5000));
  EXPECT_EQ(replyOf(*call).message, QStringLiteral("Aus."));
}

// The box waits for the user, who may be away for hours: a call that waits
// in the queue when it comes up, and one made while it shows, get the busy
// answer at once, with the box still up; after the box, calls queue again.
TEST_F(Bus, CallsWhileAMessageBoxShowsAreAnsweredBusyAtOnce) {
  settle();
  ASSERT_EQ(offerAndWait(platform), BusClaim::Owned);
  OtherProgram caller(QStringLiteral("caller"));
  const std::uint64_t before = platform.lastQueuedSerial();
  QDBusPendingCall queued = caller.bus().asyncCall(callOf(QStringLiteral("ReadInputs"), {}));
  // The first call must be in the queue before the box comes up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.lastQueuedSerial() > before; }, 5000));
  std::optional<QDBusPendingCall> during;
  bool answeredWhileShown = false;
  QTimer look;
  const auto start = Clock::now();
  // Polls every 20 ms: once the box shows it sends a second call, then waits until both calls are
  // answered or 10 s pass, and closes the box by its Ok button.
  QObject::connect(&look, &QTimer::timeout, [&] {
    QMessageBox* box = shownMessageBox();
    if (!during) {
      if (box != nullptr) {
        during = caller.bus().asyncCall(callOf(
            QStringLiteral("SwitchOn"), {QVariant::fromValue(6U), QVariant::fromValue(1250U)}));
      }
      return;
    }
    const bool both = queued.isFinished() && during->isFinished();
    if (both || msSince(start) > 10'000) {
      // True only when both replies came while the box was still up, not after.
      answeredWhileShown = both && box != nullptr;
      if (box != nullptr) {
        box->button(QMessageBox::Ok)->click();
      }
    }
  });
  look.start(20);
  // Blocks in the box's own event loop, so the timer keeps running until it clicks Ok.
  platform.messageBox("AVR-NET-IO: Problem", "Die Verbindung ist unterbrochen.");
  look.stop();
  EXPECT_TRUE(answeredWhileShown);
  ASSERT_TRUE(during);
  for (QDBusPendingCall* call : {&queued, &*during}) {
    ASSERT_TRUE(finishes(*call, 5000));
    const Reply reply = replyOf(*call);
    // 6 and its text are the busy pair of testOffer.
    EXPECT_EQ(reply.code, 6);
    EXPECT_EQ(reply.message, QStringLiteral("Bitte später."));
  }
  EXPECT_EQ(platform.waitEvent(100).kind, EventKind::None) << "no call left in the queue";

  QDBusPendingCall after = caller.bus().asyncCall(callOf(QStringLiteral("ReadInputs"), {}));
  const Event event = platform.waitEvent(5000);
  ASSERT_EQ(event.kind, EventKind::Call);
  // After the box a call waits for the program again instead of getting busy.
  EXPECT_FALSE(after.isFinished());
  platform.answerCall(event.call.id, CallAnswer{0, "Gelesen.", {"0"}});
  ASSERT_TRUE(finishes(after, 5000));
  EXPECT_EQ(replyOf(after).inputs, QStringList{"0"});
}

// The caller hears that its call starts: a call the panel started and did
// not answer may have been acted on (NoAnswer); one it never started was
// not, and its turn gives up as a turn does when the name stays another's.
TEST_F(Bus, ATurnKnowsWhetherThePanelStartedItsCall) {
  settle();
  ASSERT_EQ(offerAndWait(platform), BusClaim::Owned);
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started ? "started" : "never started");
    TurnRequest request = switchOnRequest(1000);
    // Longer than the 1000 ms give-up time, so a started call ends by the call timeout and an
    // unstarted one by the give-up deadline.
    request.callTimeoutMs = 1500;  // the panel never answers
    TurnThread run(request);
    const Event event = platform.waitEvent(10'000);
    ASSERT_EQ(event.kind, EventKind::Call);
    if (started) {
      // callStarts sends the started signal to the caller, so its turn knows the call may have
      // been acted on.
      EXPECT_TRUE(platform.callStarts(event.call.id));
    }
    ASSERT_TRUE(run.ends(10'000));
    EXPECT_EQ(run.turn().kind, started ? TurnKind::NoAnswer : TurnKind::GaveUp)
        << run.turn().detail;
    // The late answer closes the call before the next round sends a new one.
    platform.answerCall(event.call.id, CallAnswer{0, "Zu spät.", {}});
  }
  // An id never handed out gives false.
  EXPECT_FALSE(platform.callStarts(12345)) << "no such call";
}

TEST_F(Bus, ShutdownRefusesEveryUnansweredCallAndGivesUpTheName) {
  settle();
  ASSERT_EQ(offerAndWait(platform), BusClaim::Owned);
  OtherProgram caller(QStringLiteral("caller"));
  QDBusPendingCall taken = caller.bus().asyncCall(
      callOf(QStringLiteral("SwitchOn"), {QVariant::fromValue(1U), QVariant::fromValue(1250U)}));
  const Event event = platform.waitEvent(5000);
  ASSERT_EQ(event.kind, EventKind::Call);
  QDBusPendingCall queued = caller.bus().asyncCall(
      callOf(QStringLiteral("SwitchOn"), {QVariant::fromValue(2U), QVariant::fromValue(1250U)}));
  // The second call must be queued, not only sent, before the shutdown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.lastQueuedSerial() > event.serial; }, 5000));
  // One more, sent just before the end: refused, or unknown to the bus by the time it gets there.
  QDBusPendingCall late = caller.bus().asyncCall(callOf(QStringLiteral("ReadInputs"), {}));

  platform.shutdown();
  for (QDBusPendingCall* call : {&taken, &queued}) {
    ASSERT_TRUE(finishes(*call, 5000));
    const Reply reply = replyOf(*call);
    EXPECT_EQ(reply.error, "");
    EXPECT_EQ(reply.code, 1);
    EXPECT_EQ(reply.message, QStringLiteral("Das Programm wird beendet."));
    EXPECT_TRUE(reply.inputs.isEmpty());
  }
  ASSERT_TRUE(finishes(late, 5000));
  EXPECT_NE(platform.busClaim(), BusClaim::Owned);
  // An empty queue means the panel gave up the name instead of just refusing calls.
  EXPECT_TRUE(caller.queueOf(busName).isEmpty());

  // Later calls find nobody; late answers and a second shutdown change nothing.
  QDBusPendingCall after = caller.bus().asyncCall(callOf(QStringLiteral("ReadInputs"), {}));
  ASSERT_TRUE(finishes(after, 5000));
  // With no owner left the daemon itself answers ServiceUnknown.
  EXPECT_EQ(replyOf(after).error, "org.freedesktop.DBus.Error.ServiceUnknown");
  // An answer to a call refused at shutdown changes nothing, nor does a second shutdown.
  platform.answerCall(event.call.id, CallAnswer{0, "Zu spät.", {}});
  platform.shutdown();
  EXPECT_EQ(platform.waitEvent(50).kind, EventKind::None);
}

TEST_F(Bus, ThePanelWaitsForTheNameBehindItsHolder) {
  settle();
  OtherProgram holder(QStringLiteral("holder"));
  ASSERT_TRUE(holder.claim(busName));
  // The name is held, so the panel joins the queue and the claim stands at Waiting.
  ASSERT_EQ(offerAndWait(platform), BusClaim::Waiting);
  EXPECT_NE(platform.busClaim(), BusClaim::Owned);
  EXPECT_EQ(platform.waitEvent(300).kind, EventKind::None);
  EXPECT_NE(platform.busClaim(), BusClaim::Owned);
  // The holder first, the panel behind it.
  EXPECT_EQ(holder.queueOf(busName), (QStringList{holder.bus().baseService(), panelConnection()}));

  holder.release(busName);
  // Releasing the name hands it to the next in the queue, the panel.
  ASSERT_TRUE(QTest::qWaitFor([this] { return platform.busClaim() == BusClaim::Owned; }, 5000));
  OtherProgram caller(QStringLiteral("caller"));
  QDBusPendingCall call = caller.bus().asyncCall(callOf(QStringLiteral("ReadInputs"), {}));
  const Event event = platform.waitEvent(5000);
  ASSERT_EQ(event.kind, EventKind::Call);
  platform.answerCall(event.call.id, CallAnswer{0, "", {}});
  ASSERT_TRUE(finishes(call, 5000));
  EXPECT_EQ(replyOf(call).code, 0);
}

TEST_F(Bus, ATurnGetsTheNameNobodyHolds) {
  // No panel offers here, so the turn finds the name free and takes it itself.
  OtherProgram observer(QStringLiteral("observer"));
  const std::unique_ptr<BusTurn> busTurn = makeBusTurn();
  const auto start = Clock::now();
  const Turn turn = busTurn->takeTurn(switchOnRequest(10'000));
  EXPECT_EQ(turn.kind, TurnKind::OwnName) << turn.detail;
  EXPECT_LT(msSince(start), 5000);
  // One entry: the turn owns the name while it lasts.
  EXPECT_EQ(observer.queueOf(busName).size(), 1);
  busTurn->endTurn();
  EXPECT_TRUE(observer.queueOf(busName).isEmpty());
  // A turn after the end is a turn like the first.
  EXPECT_EQ(busTurn->takeTurn(switchOnRequest(10'000)).kind, TurnKind::OwnName);
  busTurn->endTurn();
  EXPECT_TRUE(observer.queueOf(busName).isEmpty());
}

TEST_F(Bus, ATurnHasThePanelDoTheCall) {
  settle();
  ASSERT_EQ(offerAndWait(platform), BusClaim::Owned);
  OtherProgram observer(QStringLiteral("observer"));
  QStringList queueAfter;
  // afterTurn looks at the queue once takeTurn has returned and before endTurn.
  TurnThread run(switchOnRequest(20'000), [&] { queueAfter = observer.queueOf(busName); });
  const Event event = platform.waitEvent(10'000);
  ASSERT_EQ(event.kind, EventKind::Call);
  EXPECT_EQ(event.call.method, "SwitchOn");
  EXPECT_EQ(event.call.args, texts({"3", "1250"}));
  platform.answerCall(event.call.id,
                      CallAnswer{3, "Vielleicht geschaltet.", {"eins", "zwei", "ä"}});
  ASSERT_TRUE(run.ends(10'000));
  EXPECT_EQ(run.turn().kind, TurnKind::Answered) << run.turn().detail;
  EXPECT_EQ(run.turn().answer.code, 3);
  EXPECT_EQ(run.turn().answer.message, "Vielleicht geschaltet.");
  EXPECT_EQ(run.turn().answer.inputs, texts({"eins", "zwei", "ä"}));
  // Only the panel remains: the turn was no longer in the queue when takeTurn returned.
  EXPECT_EQ(queueAfter, QStringList{panelConnection()}) << "the turn left the queue";
}

TEST_F(Bus, ATurnWaitsWhileAnotherCompanionHoldsTheName) {
  NothingOffered nothing;
  OtherProgram companion(QStringLiteral("companion"));
  // The companion answers every call with UnknownObject and counts them.
  ASSERT_TRUE(companion.bus().registerVirtualObject(objectPath, &nothing));
  ASSERT_TRUE(companion.claim(busName));
  TurnThread run(switchOnRequest(30'000));
  // 1.5 s with the name held; the turn must not end meanwhile.
  QTest::qWait(1500);
  EXPECT_FALSE(run.finished());
  const int callsWhileHeld = nothing.calls;
  EXPECT_GE(callsWhileHeld, 1);
  // Between 1 and 6 calls in 1.5 s bounds how often the turn calls the holder.
  EXPECT_LE(callsWhileHeld, 6) << "a look about twice a second, no busier";
  companion.release(busName);
  ASSERT_TRUE(run.ends(5000));
  EXPECT_EQ(run.turn().kind, TurnKind::OwnName) << run.turn().detail;
  // The turn ended only after the release, about 1.5 s after it started.
  EXPECT_GE(run.tookMs(), 1400);
}

TEST_F(Bus, TwoCompanionsTakeTurns) {
  const std::unique_ptr<BusTurn> first = makeBusTurn();
  // The first turn holds the name on this thread; the second queues behind it.
  ASSERT_EQ(first->takeTurn(switchOnRequest(10'000)).kind, TurnKind::OwnName);
  TurnThread second(switchOnRequest(30'000));
  QTest::qWait(700);
  EXPECT_FALSE(second.finished());
  // Releasing the name hands it to the second turn.
  first->endTurn();
  ASSERT_TRUE(second.ends(5000));
  EXPECT_EQ(second.turn().kind, TurnKind::OwnName) << second.turn().detail;
}

TEST_F(Bus, ATurnGivesUpAtItsDeadline) {
  // Calls to this holder find no object and get an error reply from Qt.
  OtherProgram companion(QStringLiteral("companion"));  // no object at all
  ASSERT_TRUE(companion.claim(busName));
  QStringList queueAfter;
  TurnThread run(switchOnRequest(800), [&] { queueAfter = companion.queueOf(busName); });
  ASSERT_TRUE(run.ends(10'000));
  EXPECT_EQ(run.turn().kind, TurnKind::GaveUp) << run.turn().detail;
  // With an 800 ms deadline the turn ends no sooner than about then, and well before the 10 s
  // wait.
  EXPECT_GE(run.tookMs(), 700);
  EXPECT_LT(run.tookMs(), 8000);
  // The companion alone: the giving-up turn left the queue.
  EXPECT_EQ(queueAfter, QStringList{companion.bus().baseService()}) << "the turn left the queue";
}

// An owner that ends with the call unanswered: after it said the call
// started, the call may have been acted on (NoAnswer); before, nothing was
// done, and the name falls to the turn, which then drives the board itself.
TEST_F(Bus, AnOwnerThatEndsWithTheCall) {
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started ? "after the start" : "before the start");
    Silent silent;
    silent.sayStarted = started;
    auto owner = std::make_unique<OtherProgram>(QStringLiteral("owner"));
    ASSERT_TRUE(owner->bus().registerVirtualObject(objectPath, &silent));
    ASSERT_TRUE(owner->claim(busName));
    OtherProgram observer(QStringLiteral("observer"));
    QStringList queueAfter;
    TurnThread run(switchOnRequest(20'000), [&] { queueAfter = observer.queueOf(busName); });
    // Drops the owner only once the call has reached it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !silent.taken.empty(); }, 10'000));
    // With the owner gone the pending call ends with an error; whether the started signal came
    // first decides the turn's kind.
    owner->disconnect();
    ASSERT_TRUE(run.ends(10'000));
    if (started) {
      EXPECT_EQ(run.turn().kind, TurnKind::NoAnswer);
      EXPECT_NE(run.turn().detail.find("NoReply"), std::string::npos) << run.turn().detail;
      // The name passed to the turn when the owner went, and the turn gave it up again on ending.
      EXPECT_TRUE(queueAfter.isEmpty()) << "the name fell to the turn, which gave it up";
    } else {
      EXPECT_EQ(run.turn().kind, TurnKind::OwnName) << run.turn().detail;
      // One entry: the turn owns the name, its own until endTurn.
      EXPECT_EQ(queueAfter.size(), 1) << "the name is the turn's until it ends";
    }
    // Checked after endTurn in both rounds.
    EXPECT_TRUE(observer.queueOf(busName).isEmpty());
  }
}

}  // namespace
}  // namespace tastomat

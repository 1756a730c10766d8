// SPDX-License-Identifier: MIT
// BusTurn over QtDBus: a program without a window queues for the bus name on a connection of its
// own and either gets the name or has its owner do the call.
#include "platform/bus_turn.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <optional>

namespace tastomat {

namespace {

// The longest wait between two looks at a name another program of this kind
// holds, should its change of hands go unseen.
constexpr int recheckMs = 500;

QString qText(const std::string& text) {
  return QString::fromStdString(text);
}

// The call with its arguments typed as the signature says; none if the
// numbers and strings do not fit it.
std::optional<QDBusMessage> makeCall(const TurnRequest& request) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(qText(request.busName), qText(request.objectPath),
                                     qText(request.interfaceName), qText(request.method));
  QVariantList arguments;
  std::size_t number = 0;
  std::size_t string = 0;
  for (const char type : request.signature) {
    if (type == 'u' && number < request.numbers.size()) {
      arguments.append(QVariant::fromValue(quint32{request.numbers[number++]}));
    } else if (type == 's' && string < request.strings.size()) {
      arguments.append(QVariant(qText(request.strings[string++])));
    } else {
      return std::nullopt;
    }
  }
  if (number != request.numbers.size() || string != request.strings.size()) {
    return std::nullopt;
  }
  call.setArguments(arguments);
  return call;
}

// The errors of a name whose owner offers nothing (another program of this
// kind, the bus's name holder for the length of its action), or of a name
// that just changed hands.
bool ownerOffersNothing(const QDBusError& error) {
  switch (error.type()) {
    case QDBusError::UnknownObject:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
    case QDBusError::ServiceUnknown:
      return true;
    default:
      return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
  }
}

std::optional<CallAnswer> answerOf(const QDBusMessage& reply) {
  const QVariantList arguments = reply.arguments();
  if (reply.signature() != QLatin1String("isas") || arguments.size() != 3) {
    return std::nullopt;
  }
  CallAnswer answer;
  answer.code = arguments[0].toInt();
  answer.message = arguments[1].toString().toStdString();
  for (const QString& input : arguments[2].toStringList()) {
    answer.inputs.push_back(input.toStdString());
  }
  return answer;
}

}  // namespace

// Notes the owner's word that the call starts: a signal addressed to this
// connection alone.
class StartWatch final : public QObject {
  Q_OBJECT

 public:
  bool heard = false;

 public slots:
  void started() { heard = true; }
};

namespace {

class QtBusTurn final : public BusTurn {
 public:
  QtBusTurn() {
    // QtDBus needs an application object; a program without a window has none yet.
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "tastomat-ctl";
      static char* argv[] = {name, nullptr};
      ownApp_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    // A connection of its own, named once per turn object: the name queue
    // knows connections, and two turns in one process are two places in it.
    static std::atomic<int> turns{0};
    connectionName_ = QStringLiteral("tastomat-turn-%1").arg(++turns);
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_));
  }
  QtBusTurn(const QtBusTurn&) = delete;
  QtBusTurn& operator=(const QtBusTurn&) = delete;

  ~QtBusTurn() override {
    endTurn();
    bus_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
  }

  Turn takeTurn(const TurnRequest& request) override {
    endTurn();
    if (!bus_->isConnected() || bus_->interface() == nullptr) {
      return {TurnKind::NoBus, {}, {}};
    }
    const std::optional<QDBusMessage> call = makeCall(request);
    if (!call) {
      return {TurnKind::GaveUp, {}, "the call's arguments do not fit its signature"};
    }
    busName_ = qText(request.busName);
    QDBusConnectionInterface* busInterface = bus_->interface();
    // Watching before asking: a change of hands from then on ends a wait.
    QDBusServiceWatcher watcher(busName_, *bus_, QDBusServiceWatcher::WatchForOwnerChange);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim =
        busInterface->registerService(busName_, QDBusConnectionInterface::QueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
    if (!claim.isValid() && !bus_->isConnected()) {
      return {TurnKind::NoBus, {}, {}};
    }
    // Refused a place in the queue, it can still have the owner do the call.
    inQueue_ = claim.isValid();
    const int timeoutMs = request.callTimeoutMs > 0 ? request.callTimeoutMs : -1;
    StartWatch start;
    const QString path = qText(request.objectPath);
    const QString interface = qText(request.interfaceName);
    const QString startedSignal = qText(request.startedSignal);
    const bool knowsStart =
        !startedSignal.isEmpty() &&
        bus_->connect(QString(), path, interface, startedSignal, &start, SLOT(started()));
    std::string why = "the name stayed with a program that offers no calls";
    Turn turn{TurnKind::GaveUp, {}, {}};
    for (;;) {
      if (ownsName()) {
        turn = {TurnKind::OwnName, {}, {}};
        break;
      }
      start.heard = false;
      const QDBusMessage reply = callAndWait(*call, timeoutMs);
      if (reply.type() == QDBusMessage::ReplyMessage) {
        endTurn();
        if (const std::optional<CallAnswer> answer = answerOf(reply)) {
          turn = {TurnKind::Answered, *answer, {}};
        } else {
          // Whatever answered is not the panel this program knows: it may have acted.
          turn = {TurnKind::NoAnswer,
                  {},
                  "unexpected answer (" + reply.signature().toStdString() + ")"};
        }
        break;
      }
      const QDBusError error(reply);
      const std::string errorText =
          (error.name() + QStringLiteral(": ") + error.message()).toStdString();
      // Without the owner's word the call may have started whenever the owner
      // had it; with it, only once the word came. The word comes ahead of
      // anything the bus says of that owner later, unless the bus itself went.
      const bool mayHaveStarted =
          knowsStart ? start.heard || !bus_->isConnected() : !ownerOffersNothing(error);
      if (mayHaveStarted) {
        endTurn();
        turn = {TurnKind::NoAnswer, {}, errorText};
        break;
      }
      if (!ownerOffersNothing(error)) {
        why = "the owner did not start the call: " + errorText;
      }
      if (monotonicNowNs() >= request.giveUpAtNs) {
        endTurn();
        turn = {TurnKind::GaveUp, {}, why};
        break;
      }
      waitForChange(watcher, request.giveUpAtNs);
    }
    if (knowsStart) {
      bus_->disconnect(QString(), path, interface, startedSignal, &start, SLOT(started()));
    }
    return turn;
  }

  void endTurn() override {
    if (inQueue_ && bus_->isConnected() && bus_->interface() != nullptr) {
      bus_->interface()->unregisterService(busName_);
    }
    inQueue_ = false;
  }

 private:
  bool ownsName() const {
    const QDBusReply<QString> owner = bus_->interface()->serviceOwner(busName_);
    return owner.isValid() && owner.value() == bus_->baseService();
  }

  // The call's answer or error, serving this thread's events meanwhile, so
  // that the owner's word that it starts is taken in ahead of them.
  QDBusMessage callAndWait(const QDBusMessage& call, int timeoutMs) {
    QDBusPendingCall pending = bus_->asyncCall(call, timeoutMs);
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!watcher.isFinished()) {
      loop.exec();
    }
    // A word delivered with the answer is still in this thread's queue.
    QCoreApplication::sendPostedEvents();
    return pending.reply();
  }

  // Until the name changes hands, recheckMs have passed or the turn is to be given up.
  static void waitForChange(const QDBusServiceWatcher& watcher, std::int64_t giveUpAtNs) {
    const std::int64_t leftMs = (giveUpAtNs - monotonicNowNs()) / 1'000'000 + 1;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(std::clamp<std::int64_t>(leftMs, 0, recheckMs)));
    loop.exec();
  }

  std::unique_ptr<QCoreApplication> ownApp_;  // only when none existed; goes last
  QString connectionName_;
  std::unique_ptr<QDBusConnection> bus_;
  QString busName_;
  bool inQueue_ = false;
};

}  // namespace

std::unique_ptr<BusTurn> makeBusTurn() {
  return std::make_unique<QtBusTurn>();
}

}  // namespace tastomat

#include "bus_turn.moc"

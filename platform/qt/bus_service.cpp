// SPDX-License-Identifier: MIT
// BusService: the panel's offer on the session bus (QtDBus): one object whose methods each queue a
// call, held until the program answers it, and the bus name asked for behind whoever holds it.
#include "platform/qt/bus_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace tastomat {

namespace {

QString qText(const std::string& text) {
  return QString::fromStdString(text);
}

QString signatureOf(const OfferedMethod& method) {
  QString signature;
  for (const CallArg& arg : method.args) {
    signature += qText(arg.type);
  }
  return signature;
}

QString xmlAttribute(const std::string& text) {
  return qText(text).toHtmlEscaped();
}

QVariantList answerArguments(int code, const std::string& message,
                             const std::vector<std::string>& inputs) {
  QStringList texts;
  for (const std::string& input : inputs) {
    texts.append(qText(input));
  }
  return {QVariant::fromValue(qint32{code}), QVariant(qText(message)), QVariant(texts)};
}

// A call to the bus itself (its driver object).
QDBusMessage busDriverCall(const QString& interface, const QString& member) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                        QStringLiteral("/org/freedesktop/DBus"), interface, member);
}

}  // namespace

// The offered object: a call of one of the offer's methods with its signature
// goes to the service; a wrong signature gets InvalidArgs, a method the
// interface does not have UnknownMethod; everything else (Introspect,
// Properties, Peer, unknown interfaces) is left to QtDBus.
class OfferedObject final : public QDBusVirtualObject {
 public:
  OfferedObject(const CallOffer& offer, std::function<void(const QDBusMessage&)> onCall)
      : offer_(offer), interface_(qText(offer.interfaceName)), onCall_(std::move(onCall)) {}

  QString introspect(const QString& /*path*/) const override {
    QString xml =
        QStringLiteral("  <interface name=\"%1\">\n").arg(xmlAttribute(offer_.interfaceName));
    for (const OfferedMethod& method : offer_.methods) {
      xml += QStringLiteral("    <method name=\"%1\">\n").arg(xmlAttribute(method.name));
      for (const CallArg& arg : method.args) {
        xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
                   .arg(xmlAttribute(arg.name), xmlAttribute(arg.type));
      }
      xml += QStringLiteral(
          "      <arg name=\"code\" type=\"i\" direction=\"out\"/>\n"
          "      <arg name=\"message\" type=\"s\" direction=\"out\"/>\n"
          "      <arg name=\"inputs\" type=\"as\" direction=\"out\"/>\n"
          "    </method>\n");
    }
    xml += QStringLiteral("  </interface>\n");
    return xml;
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) {
      return false;
    }
    // A call without an interface names the method alone, as the bus allows.
    if (!message.interface().isEmpty() && message.interface() != interface_) {
      return false;
    }
    const std::string member = message.member().toStdString();
    const auto method = std::find_if(offer_.methods.begin(), offer_.methods.end(),
                                     [&](const OfferedMethod& m) { return m.name == member; });
    if (method == offer_.methods.end()) {
      if (message.interface().isEmpty()) {
        return false;  // perhaps Introspect or Ping: QtDBus knows those
      }
      connection.send(message.createErrorReply(
          QDBusError::UnknownMethod,
          QStringLiteral("%1 has no method %2").arg(interface_, message.member())));
      return true;
    }
    const QString expected = signatureOf(*method);
    if (message.signature() != expected) {
      connection.send(message.createErrorReply(
          QDBusError::InvalidArgs, QStringLiteral("%1 takes (%2), not (%3)")
                                       .arg(message.member(), expected, message.signature())));
      return true;
    }
    message.setDelayedReply(true);
    onCall_(message);
    return true;
  }

 private:
  CallOffer offer_;
  QString interface_;
  std::function<void(const QDBusMessage&)> onCall_;
};

BusService::BusService(std::function<void(const RemoteCall&)> onCall)
    : onCall_(std::move(onCall)) {}

BusService::~BusService() {
  shutdown();
}

BusClaim BusService::offer(const CallOffer& offer) {
  shutdown();
  closing_ = false;
  offer_ = offer;
  busName_ = qText(offer.busName);
  objectPath_ = qText(offer.objectPath);
  object_ = std::make_unique<OfferedObject>(offer,
                                            [this](const QDBusMessage& message) { take(message); });
  claim_ = BusClaim::Asking;
  // The first use of the session bus connects and says hello, which waits
  // for the bus (up to 25 s when it does not answer): not on this thread.
  connector_.reset(QThread::create([] { (void)QDBusConnection::sessionBus().isConnected(); }));
  QObject::connect(connector_.get(), &QThread::finished, object_.get(), [this] { connected(); });
  connector_->start();
  return claim_;
}

void BusService::connected() {
  if (connector_) {
    connector_->wait();  // finished() comes just before the thread's very end
    connector_.reset();
  }
  if (closing_ || !object_) {
    return;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The object first: whoever sees the name as ours finds it there.
  if (!bus.isConnected() || bus.interface() == nullptr ||
      !bus.registerVirtualObject(objectPath_, object_.get(), QDBusConnection::SingleNode)) {
    object_.reset();
    claim_ = BusClaim::NoBus;
    return;
  }
  registered_ = true;
  requestName();
}

void BusService::requestName() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The bus's interface lives on QtDBus's own thread; with the object as the
  // receiver its signals come through the main thread's event queue. Connected
  // before the name is asked for, so no NameAcquired goes by unseen.
  QDBusConnectionInterface* busInterface = bus.interface();
  QObject::connect(busInterface, &QDBusConnectionInterface::serviceRegistered, object_.get(),
                   [this](const QString& name) {
                     if (name == busName_ && !closing_) {
                       claim_ = BusClaim::Owned;
                     }
                   });
  QObject::connect(busInterface, &QDBusConnectionInterface::serviceUnregistered, object_.get(),
                   [this](const QString& name) {
                     if (name == busName_ && claim_ == BusClaim::Owned) {
                       claim_ = BusClaim::Waiting;
                     }
                   });
  // RequestName without replacing the owner, queued behind it (flags 0).
  constexpr uint queueBehindOwner = 0;
  const QDBusPendingCall request =
      busInterface->asyncCall(QStringLiteral("RequestName"), busName_, queueBehindOwner);
  nameAsked_ = true;
  auto* watcher = new QDBusPendingCallWatcher(request, object_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, object_.get(),
                   [this](QDBusPendingCallWatcher* answered) {
                     answered->deleteLater();
                     const QDBusMessage reply = answered->reply();
                     // 1: the owner now, 2: in the queue, 4: the owner already.
                     const uint result = reply.type() == QDBusMessage::ReplyMessage
                                             ? reply.arguments().value(0).toUInt()
                                             : 0;
                     if (result == 1 || result == 4) {
                       claim_ = BusClaim::Owned;
                     } else if (result == 2) {
                       if (claim_ == BusClaim::Asking) {
                         claim_ = BusClaim::Waiting;
                       }
                     } else {
                       // Refused, or no answer: nobody can call, and no call
                       // reaches the object by the connection's own name either.
                       QDBusConnection::sessionBus().unregisterObject(objectPath_);
                       registered_ = false;
                       nameAsked_ = false;
                       claim_ = BusClaim::NoBus;
                     }
                   });
}

void BusService::take(const QDBusMessage& message) {
  if (closing_ || askingUser_) {
    const bool busy = !closing_;
    QDBusConnection::sessionBus().send(message.createReply(
        answerArguments(busy ? offer_.busyCode : offer_.refusedCode,
                        busy ? offer_.busyMessage : offer_.refusedMessage, {})));
    return;
  }
  RemoteCall call;
  call.id = ++lastCallId_;
  call.method = message.member().toStdString();
  for (const QVariant& argument : message.arguments()) {
    call.args.push_back(argument.toString().toStdString());  // numbers in decimal
  }
  call.arrivedAtNs = monotonicNowNs();
  unanswered_.emplace(call.id, message);
  onCall_(call);
}

void BusService::refuseBusy(std::uint64_t callId) {
  answer(callId, CallAnswer{offer_.busyCode, offer_.busyMessage, {}});
}

std::optional<QDBusPendingCall> BusService::tellStarted(std::uint64_t callId) {
  const auto found = unanswered_.find(callId);
  if (found == unanswered_.end() || offer_.startedSignal.empty()) {
    return std::nullopt;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QDBusMessage started =
      QDBusMessage::createTargetedSignal(found->second.service(), objectPath_,
                                         qText(offer_.interfaceName), qText(offer_.startedSignal));
  if (!bus.send(started)) {
    return std::nullopt;
  }
  // The bus handles one connection's messages in order: its answer to this
  // comes after it has queued the signal for the caller.
  constexpr int busAnswerMs = 5000;
  return bus.asyncCall(
      busDriverCall(QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
      busAnswerMs);
}

void BusService::answer(std::uint64_t callId, const CallAnswer& answer) {
  const auto found = unanswered_.find(callId);
  if (found == unanswered_.end()) {
    return;
  }
  const QDBusMessage message = found->second;
  unanswered_.erase(found);
  QDBusConnection::sessionBus().send(
      message.createReply(answerArguments(answer.code, answer.message, answer.inputs)));
}

void BusService::shutdown() {
  if (!object_ && !connector_) {
    return;
  }
  closing_ = true;
  if (connector_) {
    // Bounded by the bus library's own time-out for the connection's hello.
    connector_->wait();
    connector_.reset();
  }
  if (registered_) {
    // No call reaches the object once it is unregistered; those QtDBus has
    // already queued for it are taken now, and refused with the rest.
    QDBusConnection::sessionBus().unregisterObject(objectPath_);
    QCoreApplication::sendPostedEvents(object_.get());
  }
  const CallAnswer refusal{offer_.refusedCode, offer_.refusedMessage, {}};
  while (!unanswered_.empty()) {
    answer(unanswered_.begin()->first, refusal);
  }
  // Also leaves the name's queue. Waited for, a little: the answers sent
  // before it are on their way once it is answered, even if the program ends
  // right after.
  if (nameAsked_) {
    constexpr int releaseWaitMs = 2000;
    QDBusMessage release =
        busDriverCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
    release << busName_;
    QDBusPendingCall released = QDBusConnection::sessionBus().asyncCall(release, releaseWaitMs);
    released.waitForFinished();
  }
  registered_ = false;
  nameAsked_ = false;
  claim_ = BusClaim::NoBus;
  object_.reset();
}

}  // namespace tastomat

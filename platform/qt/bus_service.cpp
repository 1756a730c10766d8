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
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) {
    return BusClaim::NoBus;
  }
  offer_ = offer;
  busName_ = qText(offer.busName);
  objectPath_ = qText(offer.objectPath);
  object_ = std::make_unique<OfferedObject>(offer,
                                            [this](const QDBusMessage& message) { take(message); });
  // The object first: whoever sees the name as ours finds it there.
  if (!bus.registerVirtualObject(objectPath_, object_.get(), QDBusConnection::SingleNode)) {
    object_.reset();
    return BusClaim::NoBus;
  }
  // The bus's interface lives on QtDBus's own thread; with the object as the
  // receiver its signals come through the main thread's event queue. Connected
  // before the name is asked for, so no NameAcquired goes by unseen.
  QDBusConnectionInterface* busInterface = bus.interface();
  QObject::connect(busInterface, &QDBusConnectionInterface::serviceRegistered, object_.get(),
                   [this](const QString& name) {
                     if (name == busName_ && !closing_) {
                       owned_ = true;
                     }
                   });
  QObject::connect(busInterface, &QDBusConnectionInterface::serviceUnregistered, object_.get(),
                   [this](const QString& name) {
                     if (name == busName_) {
                       owned_ = false;
                     }
                   });
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      busInterface->registerService(busName_, QDBusConnectionInterface::QueueService,
                                    QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
    bus.unregisterObject(objectPath_);
    object_.reset();
    return BusClaim::NoBus;
  }
  nameAsked_ = true;
  if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    owned_ = true;
    return BusClaim::Owned;
  }
  return BusClaim::Waiting;
}

void BusService::take(const QDBusMessage& message) {
  if (closing_) {
    QDBusConnection::sessionBus().send(
        message.createReply(answerArguments(offer_.refusedCode, offer_.refusedMessage, {})));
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
  if (!object_) {
    return;
  }
  closing_ = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // No call reaches the object once it is unregistered; those QtDBus has
  // already queued for it are taken now, and refused with the rest.
  bus.unregisterObject(objectPath_);
  QCoreApplication::sendPostedEvents(object_.get());
  const CallAnswer refusal{offer_.refusedCode, offer_.refusedMessage, {}};
  while (!unanswered_.empty()) {
    answer(unanswered_.begin()->first, refusal);
  }
  // Also leaves the name's queue. A call that waits for the bus's reply: the
  // answers sent before it are on their way once it returns, even if the
  // program ends right after.
  if (nameAsked_ && bus.interface() != nullptr) {
    bus.interface()->unregisterService(busName_);
  }
  nameAsked_ = false;
  owned_ = false;
  object_.reset();
}

}  // namespace tastomat

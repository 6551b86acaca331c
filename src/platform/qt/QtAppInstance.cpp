/*
 * Uses ownership of a bus name to decide which process is the app. `claim` exports a virtual
 * object, then asks for the name; the winner keeps both, and a loser withdraws its object and
 * sends Activate to the owner. In the owner, the object receives that message and dispatches it by
 * interface and member to the stored handlers. The destructor undoes a successful claim.
 */
#include "platform/qt/QtAppInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QVariantMap>

namespace korvane {
namespace {

// Bounds how long a later start can hang on an owner that does not answer.
constexpr int kActivateTimeoutMs = 2000;

// Only describes the interface to introspecting clients; calls are matched by hand in
// `handleMessage`, so a method added here needs a branch there as well.
constexpr const char* kApplicationXml =
    "<interface name=\"org.freedesktop.Application\">"
    "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/>"
    "</method>"
    "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
    "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
    "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
    "</interface>";

constexpr const char* kTestXml =
    "<interface name=\"dev.korvane.Korvane.Test\">"
    "<method name=\"State\"><arg type=\"s\" direction=\"out\"/></method>"
    "<method name=\"Answer\"><arg type=\"s\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"answer\" direction=\"in\"/><arg type=\"b\" direction=\"out\"/>"
    "</method>"
    "</interface>";

}  // namespace

class QtAppInstance::Object final : public QDBusVirtualObject {
  public:
    explicit Object(Handlers handlers) : m_handlers(std::move(handlers)) {}

    // Both handlers are required, so the branches below can call them without checking for an
    // empty function.
    bool testing() const { return m_handlers.state && m_handlers.answer; }

    QString introspect(const QString& path) const override {
        if (path != QLatin1String(kPath)) return {};
        QString xml = QString::fromLatin1(kApplicationXml);
        if (testing()) xml += QString::fromLatin1(kTestXml);
        return xml;
    }

    // Returning true means the message was dealt with; false leaves it to Qt, which answers the
    // caller with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString interface = message.interface();
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (interface == QLatin1String(kApplication)) {
            if (member == QLatin1String("Activate")) {
                // The reply goes out before the handler runs, so a second start blocked in `claim`
                // does not wait for the handler's work.
                connection.send(message.createReply());
                if (m_handlers.activate) m_handlers.activate();
                return true;
            }
            // Nothing to open and no actions: answered, and ignored.
            if (member == QLatin1String("Open") || member == QLatin1String("ActivateAction")) {
                connection.send(message.createReply());
                return true;
            }
            return false;
        }
        if (interface == QLatin1String(kTest) && testing()) {
            if (member == QLatin1String("State") && args.isEmpty()) {
                connection.send(message.createReply(QString::fromStdString(m_handlers.state())));
                return true;
            }
            // A virtual object gets raw messages that Qt has not checked against the XML, so the
            // count and types are tested before the arguments are used.
            if (member == QLatin1String("Answer") && args.size() == 2 &&
                args[0].typeId() == QMetaType::QString && args[1].typeId() == QMetaType::QString) {
                const bool answered = m_handlers.answer(args[0].toString().toStdString(),
                                                        args[1].toString().toStdString());
                connection.send(message.createReply(answered));
                return true;
            }
        }
        return false;
    }

  private:
    Handlers m_handlers;
};

QtAppInstance::QtAppInstance() : m_bus(QDBusConnection::sessionBus()) {}

QtAppInstance::~QtAppInstance() {
    // `claim` keeps the object only when it returns primary, so after a failed claim, or none,
    // there is nothing to give up.
    if (!m_object) return;
    m_bus.unregisterObject(QLatin1String(kPath));
    if (m_owner) m_bus.interface()->unregisterService(QLatin1String(kName));
}

QtAppInstance::Claim QtAppInstance::claim(Handlers handlers) {
    if (!m_bus.isConnected() || !m_bus.interface()) return Claim::noBus;
    m_object = std::make_unique<Object>(std::move(handlers));
    // The object is there before the name, so an Activate right after the claim finds it.
    const bool registered = m_bus.registerVirtualObject(QLatin1String(kPath), m_object.get());
    // Without queueing, a taken name is reported at once; a queued process could become the owner
    // later, after it had already acted as secondary. Refusing replacement keeps a later start
    // from taking the name away.
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(QLatin1String(kName),
                                           QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered &&
        registered) {
        m_owner = true;
        return Claim::primary;
    }
    // Either half may have succeeded alone, so each is undone separately before the object it
    // refers to is destroyed.
    if (registered) m_bus.unregisterObject(QLatin1String(kPath));
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        m_bus.interface()->unregisterService(QLatin1String(kName));
    m_object.reset();
    if (!reply.isValid()) return Claim::noBus;

    QDBusMessage activate =
        QDBusMessage::createMethodCall(QLatin1String(kName), QLatin1String(kPath),
                                       QLatin1String(kApplication), QStringLiteral("Activate"));
    // Activate takes one a{sv} argument; the empty map supplies that signature with no platform
    // data.
    activate << QVariantMap();
    // The reply is not examined: an owner that returns an error or stays silent for 2000 ms still
    // gives secondary.
    m_bus.call(activate, QDBus::Block, kActivateTimeoutMs);
    return Claim::secondary;
}

}  // namespace korvane

/*
 * Plays the desktop portal's screenshot service on the session bus, so a caller can be tested
 * against replies chosen beforehand. Each call is counted and recorded, then the reply mode in the
 * shared answer decides both which request path is returned and when, where or whether a Response
 * signal follows. The signal is built from that same answer when it is sent, so later changes to
 * it affect signals still pending.
 */
#include "fake_portal.h"

#include <QDBusObjectPath>
#include <QTimer>

namespace lintor::test {
namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PATH = QStringLiteral("/org/freedesktop/portal/desktop");

// Qt shares connections by name, so the counter gives each instance its own: fake-portal-1, then
// fake-portal-2.
QString connection_name() {
    static int next = 0;
    return QStringLiteral("fake-portal-%1").arg(++next);
}

} // namespace

FakePortal::FakePortal()
    : m_name(connection_name()), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name)) {
    // The object is registered before the service name, so whoever sees the name can already call
    // it.
    m_ok = m_bus.isConnected() && m_bus.registerObject(PATH, this, QDBusConnection::ExportScriptableSlots) &&
           m_bus.registerService(SERVICE);
}

FakePortal::~FakePortal() {
    m_bus.unregisterService(SERVICE);
    m_bus.unregisterObject(PATH);
    QDBusConnection::disconnectFromBus(m_name);
}

QDBusObjectPath FakePortal::Screenshot(const QString &, const QVariantMap &options,
                                       const QDBusMessage &message) {
    ++calls;
    last_options = options;
    last_sender = message.service();
    // Sender ":1.42" with token "t" gives ".../request/1_42/t", a path the caller can work out
    // before calling.
    QString sender = message.service();
    sender.remove(QLatin1Char(':'));
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString predicted = PATH + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                              options.value("handle_token").toString();
    switch (answer.reply) {
    case Reply::error:
        // Stops Qt from also sending the return value as a reply.
        message.setDelayedReply(true);
        m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                            QStringLiteral("raw <b>portal</b> failure text")));
        return {};
    case Reply::early_response:
        // Goes out before the method's reply, so only a caller already subscribed catches it.
        emit_response(predicted);
        return QDBusObjectPath(predicted);
    case Reply::other_path: {
        // The caller can only listen there once it has the reply; this portal repeats itself
        // until the caller has had its answer (the test then ends it), as a slow portal would
        // answer long after its reply.
        const QString other = PATH + QStringLiteral("/request/elsewhere/t1");
        auto *repeat = new QTimer(this);
        connect(repeat, &QTimer::timeout, this, [this, other] { emit_response(other); });
        repeat->start(20);
        return QDBusObjectPath(other);
    }
    case Reply::wrong_path:
        QTimer::singleShot(0, this,
                           [this] { emit_response(PATH + QStringLiteral("/request/someone/else")); });
        return QDBusObjectPath(predicted);
    case Reply::silent:
        return QDBusObjectPath(predicted);
    case Reply::predicted:
    case Reply::wrong_arguments:
        // The zero timer waits for the event loop, so the reply leaves first.
        QTimer::singleShot(0, this, [this, predicted] { emit_response(predicted); });
        return QDBusObjectPath(predicted);
    }
    return {};
}

void FakePortal::emit_response(const QString &path) {
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                     QStringLiteral("Response"));
    if (answer.reply == Reply::wrong_arguments)
        signal << QStringLiteral("0") << QStringLiteral("file:///x.png");
    else
        signal << answer.response << answer.results;
    m_bus.send(signal);
}

} // namespace lintor::test

/*
 * Uses a named local socket as the single-instance lock. A starting copy first tries to connect:
 * success means another copy is running, so it passes on its payload and gets null, while failure
 * makes it the listener. The copy that listens later hands its server to
 * receive_instance_activation(), which reads a newcomer's payload and closes the connection.
 */
#include "app/single_instance.h"

#include "app/activation_link.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace lintor {

QString instance_lock_name(const QString &instance_id) {
    QString cleaned;
    for (QChar c : instance_id) {
        // Other characters are dropped, not replaced, so "a b/c-1" and "abc-1" give the same lock
        // name.
        if (c.isLetterOrNumber() || c == QChar('-') || c == QChar('_'))
            cleaned += c;
    }
    return QStringLiteral("Lintor-MVP-") + (cleaned.isEmpty() ? QStringLiteral("default") : cleaned);
}

std::unique_ptr<QLocalServer> ensure_single_instance(const QString &instance_id,
                                                     const QStringList &arguments) {
    const QString name = instance_lock_name(instance_id);
    {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(250)) {
            QString payload = QStringLiteral("activate");
            // Starts at 1 because argument 0 is conventionally the program itself.
            for (qsizetype i = 1; i < arguments.size(); ++i) {
                if (is_activation_link(arguments[i])) {
                    payload = arguments[i];
                    break;
                }
            }
            socket.write(payload.toUtf8());
            socket.waitForBytesWritten(250);
            socket.disconnectFromServer();
            return nullptr;
        }
    }
    // Done only after the connection attempt failed. On Unix a crashed copy leaves its socket file
    // behind, and listen() would fail while it exists.
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>();
    // Only this user's processes may hand over links: another account on the machine must not
    // be able to log this copy into a session of its choosing.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // The access option has to be set before this call to apply to the socket being created.
    server->listen(name);
    return server;
}

void receive_instance_activation(QLocalServer *server,
                                 const std::function<void(const QString &)> &handle_activation) {
    QLocalSocket *socket = server->nextPendingConnection();
    if (!socket)
        return;
    QPointer<QLocalSocket> guard(socket);
    // Runs from whichever comes first, readyRead or the timer. A later run finds the socket gone
    // or with nothing left to read, so it does not call the handler with empty text.
    auto read_step = [guard, handle_activation]() {
        if (!guard)
            return;
        const QByteArray bytes = guard->readAll();
        const QString text = QString::fromUtf8(bytes);
        if (!text.isEmpty())
            handle_activation(text);
        guard->disconnectFromServer();
        guard->deleteLater();
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, read_step);
    // Covers data that arrived before readyRead was connected, and closes a connection that sent
    // nothing. With the socket as context, the timer does nothing once it is destroyed.
    QTimer::singleShot(100, socket, read_step);
}

} // namespace lintor

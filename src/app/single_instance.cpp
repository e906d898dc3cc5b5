#include "app/single_instance.h"

#include "app/activation_link.h"
#include "common/private_folder.h"

#include <QPointer>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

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

QString instance_socket_path(const QString &instance_id) {
    const QString name = instance_lock_name(instance_id);
#ifdef Q_OS_UNIX
    const QString folder = private_runtime_folder();
    if (!folder.isEmpty())
        return folder + QLatin1Char('/') + name;
#endif
    return name;
}

bool peer_is_this_user(const QLocalSocket &socket) {
#if defined(Q_OS_LINUX)
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return socket.socketDescriptor() >= 0 &&
           getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           size == sizeof credentials && credentials.uid == geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    return socket.socketDescriptor() >= 0 && getpeereid(int(socket.socketDescriptor()), &uid, &gid) == 0 &&
           uid == geteuid();
#else
    Q_UNUSED(socket)
    return true; // the pipe is the user's own there
#endif
}

std::unique_ptr<QLocalServer> ensure_single_instance(const QString &instance_id,
                                                     const QStringList &arguments) {
    const QString name = instance_socket_path(instance_id);
    {
        // Nothing here waits. A local stream socket connects, or is refused, within the call: a
        // running copy's listener takes the connection into its backlog whether or not its event
        // loop is free, and the few bytes of the payload fit the socket's buffer at once.
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.state() == QLocalSocket::ConnectedState && peer_is_this_user(socket)) {
            QString payload = QStringLiteral("activate");
            for (qsizetype i = 1; i < arguments.size(); ++i) {
                if (is_activation_link(arguments[i])) {
                    payload = arguments[i];
                    break;
                }
            }
            socket.write(payload.toUtf8());
            socket.flush();
#ifdef Q_OS_WIN
            // A named pipe's write completes on its own; this copy exits right after.
            socket.waitForBytesWritten(250);
#endif
            socket.disconnectFromServer();
            return nullptr;
        }
    }
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>();
    // Only this user's processes may hand over links: another account on the machine must not
    // be able to log this copy into a session of its choosing.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->listen(name);
    return server;
}

void receive_instance_activation(QLocalServer *server,
                                 const std::function<void(const QString &)> &handle_activation) {
    QLocalSocket *socket = server->nextPendingConnection();
    if (!socket)
        return;
    if (!peer_is_this_user(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    QPointer<QLocalSocket> guard(socket);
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
    QTimer::singleShot(100, socket, read_step);
}

} // namespace lintor

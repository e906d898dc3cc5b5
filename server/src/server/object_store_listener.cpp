/*
 * Admits each incoming TCP connection through the per-address count, wraps it in a TLS socket and
 * hands it to an ObjectConnection that serves it from the shared store. The place taken by admit
 * is given back in the finished handler, so the two must stay paired.
 */
#include "server/object_store_listener.h"

#include "server/object_connection.h"

#include <QSslSocket>

namespace lintor::server {
ObjectStoreListener::ObjectStoreListener(ObjectStore &store, QSslConfiguration tls,
                                         const ConnectionLimits &limits, QObject *parent)
    : QTcpServer(parent), m_store(store), m_tls(std::move(tls)), m_limits(limits),
      m_counts(limits.max_per_address) {
    m_tls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
}

ObjectStoreListener::~ObjectStoreListener() {
    // Closing first stops new connections from arriving while the existing ones are deleted.
    close();
    // The connections are children; they go before the store they use.
    qDeleteAll(findChildren<ObjectConnection *>(Qt::FindDirectChildrenOnly));
}

quint16 ObjectStoreListener::listen_on(const QHostAddress &address, quint16 port) {
    return listen(address, port) ? serverPort() : 0;
}

void ObjectStoreListener::incomingConnection(qintptr descriptor) {
    auto *socket = new QSslSocket;
    const std::optional<QHostAddress> peer = m_counts.admit(*socket, descriptor);
    if (!peer) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_tls);
    auto *connection = new ObjectConnection(socket, m_store, m_limits, this);
    // The address is copied into the handler, so releasing it doesn't depend on the socket. The
    // connection is deleted later because it is still emitting this signal.
    connect(connection, &ObjectConnection::finished, this, [this, connection, peer = *peer] {
        m_counts.release(peer);
        connection->deleteLater();
    });
}

} // namespace lintor::server

/*
 * Accepts connections for the object store, gives each one within the cap its own ObjectConnection
 * and the shared TLS settings, and counts the open ones until they report that they have finished.
 */
#include "server/object_store_listener.h"

#include "server/object_connection.h"

#include <QSslSocket>

namespace lintor::server {
namespace {

constexpr int MAX_CONNECTIONS = 64;

} // namespace

ObjectStoreListener::ObjectStoreListener(ObjectStore &store, QSslConfiguration tls, QObject *parent)
    : QTcpServer(parent), m_store(store), m_tls(std::move(tls)) {
    // Only HTTP/1.1 is offered during the TLS handshake, so a client cannot negotiate HTTP/2.
    m_tls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
}

ObjectStoreListener::~ObjectStoreListener() {
    // Closing first keeps new connections from arriving while the existing ones are deleted.
    close();
    // The connections are children; they go before the store they use.
    qDeleteAll(findChildren<ObjectConnection *>(Qt::FindDirectChildrenOnly));
}

// With port 0 the system picks a free port, and serverPort() reports which.
quint16 ObjectStoreListener::listen_on(const QHostAddress &address, quint16 port) {
    return listen(address, port) ? serverPort() : 0;
}

void ObjectStoreListener::incomingConnection(qintptr descriptor) {
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The socket already owns the descriptor at this point, so aborting it also closes the
    // connection.
    if (m_open >= MAX_CONNECTIONS) {
        socket->abort();
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_tls);
    ++m_open;
    auto *connection = new ObjectConnection(socket, m_store, this);
    // The count relies on one finished signal per connection. Deletion is deferred because the
    // connection may still be running the code that emitted it.
    connect(connection, &ObjectConnection::finished, this, [this, connection] {
        --m_open;
        connection->deleteLater();
    });
}

} // namespace lintor::server

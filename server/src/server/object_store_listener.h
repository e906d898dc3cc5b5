#pragma once

#include "server/address_counts.h"
#include "server/connection_limits.h"
#include "server/object_store.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpServer>

namespace lintor::server {

// The object store's own HTTPS port: every connection speaks TLS with the given set-up and is
// served by an ObjectConnection under the given deadlines. Each peer address has at most
// `max_per_address` connections open; more are closed at once rather than queued, and a peer
// that holds its share holds nobody else's.
class ObjectStoreListener : public QTcpServer {
    Q_OBJECT
public:
    ObjectStoreListener(ObjectStore &store, QSslConfiguration tls, const ConnectionLimits &limits,
                        QObject *parent = nullptr);
    ~ObjectStoreListener() override;

    // The port it listens on, or 0 when it could not.
    quint16 listen_on(const QHostAddress &address, quint16 port);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ObjectStore &m_store;
    QSslConfiguration m_tls;
    ConnectionLimits m_limits;
    AddressCounts m_counts;
};

} // namespace lintor::server

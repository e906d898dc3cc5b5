#pragma once

#include "server/object_store.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpServer>

namespace lintor::server {

// The object store's own HTTPS port: every connection speaks TLS with the given set-up and is
// served by an ObjectConnection. At most 64 connections are open at once; more are closed at
// once rather than queued.
class ObjectStoreListener : public QTcpServer {
    Q_OBJECT
public:
    ObjectStoreListener(ObjectStore &store, QSslConfiguration tls, QObject *parent = nullptr);
    ~ObjectStoreListener() override;

    // The port it listens on, or 0 when it could not.
    quint16 listen_on(const QHostAddress &address, quint16 port);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ObjectStore &m_store;
    QSslConfiguration m_tls;
    int m_open = 0;
};

} // namespace lintor::server

#include "server/http_gate.h"

#include "server/gated_connection.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace lintor::server {

HttpGate::HttpGate(const ConnectionLimits &limits, const QSslConfiguration &tls, QObject *parent)
    : QTcpServer(parent), m_limits(limits), m_tls(tls), m_counts(limits.max_per_address) {}

void HttpGate::incomingConnection(qintptr descriptor) {
    QTcpSocket *socket = m_tls.isNull() ? new QTcpSocket(this) : new QSslSocket(this);
    const std::optional<QHostAddress> peer = m_counts.admit(*socket, descriptor);
    if (!peer) {
        delete socket;
        return;
    }
    connect(socket, &QObject::destroyed, this, [this, peer = *peer] { m_counts.release(peer); });
    auto *gated = new GatedConnection(socket, m_limits);
    connect(gated, &GatedConnection::admitted, this, &HttpGate::hand_over);
    if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
        tls->setSslConfiguration(m_tls);
        tls->startServerEncryption();
    }
}

void HttpGate::hand_over(QTcpSocket *socket) {
    // The server answers the one request and closes (HttpListener); should it not come to that,
    // for a request its own parser refuses, the connection still ends. A WebSocket stays.
    QTimer::singleShot(m_limits.body_deadline_ms, socket, [socket] {
        if (!socket->property(UPGRADED).toBool() && !socket->property(STREAMING).toBool())
            socket->abort();
    });
    QPointer<QTcpSocket> alive(socket);
    addPendingConnection(socket);
    emit newConnection();
    // The request arrived before the server was listening to the socket: show it again.
    if (alive && alive->bytesAvailable() > 0)
        emit alive->readyRead();
}

} // namespace lintor::server

#pragma once

#include "server/address_counts.h"
#include "server/connection_limits.h"

#include <QSslConfiguration>
#include <QTcpServer>

namespace lintor::server {

// The listening socket in front of an HttpListener. A connection reaches the HTTP server only
// once its whole request (head and body) sits in the socket's buffer within the port's limits
// and deadlines; until then GatedConnection holds it and nothing of it is parsed twice or stored.
// TLS, when configured, is set up here too, so that its handshake counts against the head's
// deadline. Each peer address has at most `max_per_address` connections open, handed over or not.
class HttpGate : public QTcpServer {
    Q_OBJECT
public:
    // A null `tls` serves plain HTTP.
    HttpGate(const ConnectionLimits &limits, const QSslConfiguration &tls, QObject *parent = nullptr);

    // Set on a handed-over socket that became a WebSocket: it outlives the request's deadlines.
    static constexpr const char *UPGRADED = "lintor_upgraded";
    // Set on a handed-over socket that streams a file: the answer may outlast them too.
    static constexpr const char *STREAMING = "lintor_streaming";

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void hand_over(QTcpSocket *socket);

    ConnectionLimits m_limits;
    QSslConfiguration m_tls;
    AddressCounts m_counts;
};

} // namespace lintor::server

#pragma once

#include "server/connection_limits.h"
#include "server/http_reply.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QWebSocket>

#include <functional>
#include <memory>

namespace lintor::server {

// One listening port. Every request goes to the one handler; a request the handler lets through
// as a WebSocket upgrade arrives at the socket handler once the handshake is done. Requests come
// through an HttpGate, one per connection: each answer closes its connection, so that the next
// request on it cannot reach the server without passing the gate's limits too.
class HttpListener : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const QHttpServerRequest &)>;
    // `tls` is the TLS socket the WebSocket runs over (null on a plain port): only it knows what
    // waits already encrypted.
    using SocketHandler = std::function<void(std::unique_ptr<QWebSocket> socket, QSslSocket *tls)>;

    HttpListener(Handler handler, SocketHandler socket_handler, QObject *parent = nullptr);

    // The port it listens on, or 0 when it could not. A null `tls` serves plain HTTP.
    quint16 listen_on(const QHostAddress &address, quint16 port, const ConnectionLimits &limits,
                      const QSslConfiguration &tls = {});

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void take_websockets();
    Handler m_handler;
    SocketHandler m_socket_handler;
};

} // namespace lintor::server

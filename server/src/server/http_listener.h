#pragma once

#include "server/http_reply.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QWebSocket>

#include <functional>
#include <memory>

namespace lintor::server {

// One listening port. Every request goes to the one handler; a request the handler lets through
// as a WebSocket upgrade arrives at the socket handler once the handshake is done.
class HttpListener : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const QHttpServerRequest &)>;
    using SocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;

    HttpListener(Handler handler, SocketHandler socket_handler, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void take_websockets();
    Handler m_handler;
    SocketHandler m_socket_handler;
};

} // namespace lintor::server

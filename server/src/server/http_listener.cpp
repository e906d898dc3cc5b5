#include "server/http_listener.h"

#include "server/database.h"
#include "server/file_stream.h"
#include "server/http_gate.h"
#include "server/user_error.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

namespace lintor::server {
namespace {

bool names_header(const HttpReply &reply, const QByteArray &name) {
    for (const auto &header : reply.headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void write_reply(QHttpServerResponder &responder, const HttpReply &reply, bool head = false) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    if (!reply.content_type.isEmpty())
        responder.writeHeader("Content-Type", reply.content_type);
    if (!names_header(reply, "Cache-Control"))
        responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    for (const auto &[name, value] : reply.headers)
        responder.writeHeader(name, value);
    const qint64 length = reply.file ? reply.file_size : reply.body.size();
    responder.writeHeader("Content-Length", QByteArray::number(length));
    responder.writeHeader("Connection", "close");
    // A HEAD answer announces the body's length but carries none; a file's follows by FileStream.
    responder.writeBody(head || reply.file ? QByteArray() : reply.body);
}

} // namespace

HttpListener::HttpListener(Handler handler, SocketHandler socket_handler, QObject *parent)
    : QAbstractHttpServer(parent), m_handler(std::move(handler)),
      m_socket_handler(std::move(socket_handler)) {
    // The upgrade only happens while this signal has a receiver.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &HttpListener::take_websockets);
}

quint16 HttpListener::listen_on(const QHostAddress &address, quint16 port, const ConnectionLimits &limits,
                                const QSslConfiguration &tls) {
    auto *gate = new HttpGate(limits, tls, this);
    if (!gate->listen(address, port)) {
        delete gate;
        return 0;
    }
    bind(gate);
    return gate->serverPort();
}

bool HttpListener::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    HttpReply reply;
    try {
        reply = m_handler(request);
    } catch (const UserError &error) {
        reply = HttpReply::detail(error.status(), error.detail());
    } catch (const std::exception &failure) {
        // The cause (a database failure; SQLite's text, never a bound value) is the operator's
        // business, not the user's.
        qWarning("lintor-server: %s failed: %s", qPrintable(request.url().path()), failure.what());
        reply = HttpReply::detail(500, QStringLiteral("服务器内部错误，请稍后重试"));
    }
    if (reply.upgrade) {
        socket->setProperty(HttpGate::UPGRADED, true);
        return true;
    }
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    if (reply.later) {
        // The request object lives as long as its socket; a visitor who left takes both along.
        QPointer<QTcpSocket> alive(socket);
        const QHttpServerRequest *pending = &request;
        reply.later([this, alive, pending, head](const HttpReply &answer) {
            if (!alive || alive->state() != QAbstractSocket::ConnectedState)
                return;
            {
                QHttpServerResponder responder = makeResponder(*pending, alive.data());
                write_reply(responder, answer, head);
            }
            alive->disconnectFromHost();
        });
        return true;
    }
    {
        QHttpServerResponder responder = makeResponder(request, socket);
        write_reply(responder, reply, head);
    }
    if (reply.file && !head) {
        // A download takes the time the peer needs; the stream has its own stall deadline.
        socket->setProperty(HttpGate::STREAMING, true);
        new FileStream(socket, reply.file, reply.file_size);
        return true;
    }
    // One request per connection: the next one has to come through the gate again.
    socket->disconnectFromHost();
    return true;
}

void HttpListener::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
    {
        QHttpServerResponder responder = makeResponder(request, socket);
        write_reply(responder, HttpReply::detail(404, QStringLiteral("页面不存在")));
    }
    socket->disconnectFromHost();
}

void HttpListener::take_websockets() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (!socket)
            continue;
        // The gate made the connection's socket and still parents it; QWebSocket does not say
        // which it runs over, so it is found by its two ends.
        QSslSocket *tls = nullptr;
        for (QSslSocket *candidate : findChildren<QSslSocket *>()) {
            if (candidate->peerPort() == socket->peerPort() &&
                candidate->localPort() == socket->localPort() &&
                candidate->peerAddress() == socket->peerAddress())
                tls = candidate;
        }
        m_socket_handler(std::move(socket), tls);
    }
}

} // namespace lintor::server

#pragma once

#include "common/json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace lintor::test {

// A server on 127.0.0.1 that speaks just enough of the protocol for one paired client to sign in
// and connect, and then sends whatever text the test gives it as a realtime frame. On one port,
// as the client derives its WebSocket address from the API address:
// - a request whose method and path are a key of `answers` gets that answer as it is;
// - POST /api/auth/desktop-session answers {"token": TOKEN}; GET /api/me answers `account`;
//   any other request a 404;
// - GET /ws becomes a WebSocket whose received frames are recorded per connection.
// Runs on the test's thread, served by its event loop.
class HostileServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char *TOKEN = "hostile-session";

    // The signed-in account: id 1 ("brown"), paired with account 2 ("white") in conversation 7.
    HostileServer();
    ~HostileServer() override;

    bool listen();
    QString api_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_tcp.serverPort()); }

    int connection_count() const { return int(m_connections.size()); }
    // Frames the client sent on a connection (numbered from 0), parsed.
    QList<Json> frames(int connection) const;
    QList<Json> frames_of_type(int connection, const char *type) const;

    // To the newest connection.
    void send_text(const QString &text);
    void send(const Json &frame);
    // Breaks the newest connection without a closing handshake.
    void drop();

    Json account;

    struct HttpAnswer {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    // By method and path, as "GET /api/images/p1".
    QHash<QByteArray, HttpAnswer> answers;
    // Method and path of every HTTP request, in arrival order.
    QList<QByteArray> requested;

private:
    void serve_http(QTcpSocket *socket);

    QTcpServer m_tcp;
    QWebSocketServer m_ws;
    struct Connection {
        QPointer<QWebSocket> socket;
        QList<Json> frames;
    };
    QList<Connection> m_connections;
};

} // namespace lintor::test

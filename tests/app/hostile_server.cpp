/*
 * Speaks HTTP by hand on one listening port and passes WebSocket handshakes on to a
 * QWebSocketServer that does not listen itself. A TCP socket stays with serve_http() until its
 * request is complete, then gets one answer and is closed, or becomes a WebSocket. Frames are
 * stored under the number of their connection, while sending and dropping act on the newest one.
 */
#include "hostile_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace lintor::test {

HostileServer::HostileServer() : m_ws(QStringLiteral("hostile"), QWebSocketServer::NonSecureMode) {
    account = Json{{"id", 1},
                   {"login", "brown"},
                   {"conversation_id", 7},
                   {"own_role", "brown"},
                   {"partner_role", "white"},
                   {"own_status", nullptr},
                   {"partner_status", nullptr}};
    connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve_http(socket); });
        }
    });
    connect(&m_ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_ws.nextPendingConnection()) {
            socket->setParent(this);
            // The handler keeps the number and not a reference, because the list may move its
            // entries as it grows. Entries are not removed, so the number stays right after the
            // socket closes.
            const int number = int(m_connections.size());
            m_connections.append(Connection{socket, {}});
            // Text that does not parse as JSON is recorded as a JSON string.
            connect(socket, &QWebSocket::textMessageReceived, this, [this, number](const QString &text) {
                m_connections[number].frames << parse_json(text).value_or(Json(ustr(text)));
            });
        }
    });
}

HostileServer::~HostileServer() {
    for (Connection &connection : m_connections) {
        if (connection.socket)
            connection.socket->abort();
    }
}

bool HostileServer::listen() {
    // Port 0 lets the system choose a free one, so api_url() is right only after this.
    return m_tcp.listen(QHostAddress::LocalHost, 0);
}

void HostileServer::serve_http(QTcpSocket *socket) {
    // Peeking consumes nothing: a request that arrives in pieces is examined from its start at
    // each readyRead.
    const QByteArray head = socket->peek(64 * 1024);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    if (head.startsWith("GET /ws")) {
        // The handshake stays unread in the socket for the WebSocket server to take.
        socket->disconnect(this);
        socket->setParent(nullptr);
        m_ws.handleConnection(socket);
        return;
    }
    qsizetype length = 0;
    for (const QByteArray &line : head.left(end).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // With the blank line at 100 and a body of 20 bytes, 124 bytes must have arrived before the
    // answer.
    if (socket->bytesAvailable() < end + 4 + length)
        return;
    socket->read(end + 4 + length);

    int status = 404;
    Json body{{"detail", "not here"}};
    if (head.startsWith("POST /api/auth/desktop-session")) {
        status = 200;
        body = Json{{"token", TOKEN}};
    } else if (head.startsWith("GET /api/me ") || head.startsWith("GET /api/me?")) {
        // The character required after the path keeps longer paths that begin with /api/me out.
        status = 200;
        body = account;
    }
    const QByteArray text = QByteArray::fromStdString(dump_json(body));
    socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(text.size()) + "\r\n\r\n" + text);
    // Closes only after the written answer has gone out.
    socket->disconnectFromHost();
}

QList<Json> HostileServer::frames(int connection) const {
    // An unknown number gives an empty list, so a test may ask before the client connects.
    return m_connections.value(connection).frames;
}

QList<Json> HostileServer::frames_of_type(int connection, const char *type) const {
    QList<Json> matching;
    for (const Json &frame : m_connections.value(connection).frames) {
        if (json_member(frame, "type") == type)
            matching << frame;
    }
    return matching;
}

void HostileServer::send_text(const QString &text) {
    if (!m_connections.isEmpty() && m_connections.last().socket)
        m_connections.last().socket->sendTextMessage(text);
}

void HostileServer::send(const Json &frame) {
    send_text(dump_json_qstring(frame));
}

void HostileServer::drop() {
    if (!m_connections.isEmpty() && m_connections.last().socket)
        m_connections.last().socket->abort();
}

} // namespace lintor::test

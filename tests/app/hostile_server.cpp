/*
 * Takes all connections on one TCP listener and peeks at each request head to choose its way: a
 * GET /ws is handed, still unread, to the WebSocket server, and anything else gets one HTTP reply
 * and is closed. Each WebSocket gets an entry in m_connections, where its incoming frames are
 * recorded and from which the send methods pick the newest. Signals on one thread drive it all, so
 * a test has to call listen() before it uses the address and then let the event loop run.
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
            const int number = int(m_connections.size());
            m_connections.append(Connection{socket, {}});
            // The handler keeps the index because a reference into the list could dangle once
            // another connection is appended. Entries stay after a disconnect, so numbers do not
            // shift. Text that does not parse is kept as a JSON string.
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
    return m_tcp.listen(QHostAddress::LocalHost, 0);
}

void HostileServer::serve_http(QTcpSocket *socket) {
    // Peeking leaves the bytes in the socket: an incomplete request is looked at again from its
    // start on the next readyRead.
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
    // With the blank line found at 100 and a body of 20 bytes, nothing is answered before 124
    // bytes have arrived.
    if (socket->bytesAvailable() < end + 4 + length)
        return;
    socket->read(end + 4 + length);

    const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = request_line.value(1);
    // The query is cut off: "GET /api/me?x=1" is looked up as "GET /api/me".
    const QByteArray key = request_line.value(0) + ' ' + target.split('?').first();
    requested << key;
    HttpAnswer answer;
    answer.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    // An entry here wins over the built-in replies and replaces the default headers too, so it
    // brings its own Content-Type.
    if (const auto chosen = answers.constFind(key); chosen != answers.constEnd()) {
        answer = *chosen;
    } else if (key == "POST /api/auth/desktop-session") {
        answer.body = QByteArray::fromStdString(dump_json(Json{{"token", TOKEN}}));
    } else if (key == "GET /api/me") {
        answer.body = QByteArray::fromStdString(dump_json(account));
    } else {
        answer.status = 404;
        answer.body = QByteArray::fromStdString(dump_json(Json{{"detail", "not here"}}));
    }
    QByteArray reply =
        "HTTP/1.1 " + QByteArray::number(answer.status) + (answer.status == 200 ? " OK" : " Refused") +
        "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const auto &[name, value] : std::as_const(answer.headers))
        reply += name + ": " + value + "\r\n";
    socket->write(reply + "\r\n" + answer.body);
    socket->disconnectFromHost();
}

// A number without a connection gives an empty list, so tests may poll before the client connects.
QList<Json> HostileServer::frames(int connection) const {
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

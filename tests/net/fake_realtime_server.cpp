/*
 * Accepts WebSocket connections, logs the frames each one sends and lets a test answer or end a
 * connection by its number. Entries in m_connections are never removed, so numbers stay valid and
 * the log of a closed connection can still be read. Everything is driven by signals, so a test
 * must let its event loop run before new connections or frames show up.
 */
#include "fake_realtime_server.h"

#include <QHostAddress>

namespace lintor::test {

FakeRealtimeServer::FakeRealtimeServer(std::optional<QSslConfiguration> tls)
    : m_server(QStringLiteral("fake"), tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode),
      m_secure(tls.has_value()) {
    if (tls)
        m_server.setSslConfiguration(*tls);
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // The size before the append is the index of the new entry. The handler captures this
            // number, not a reference, because a later append may move the entries.
            const int number = int(m_connections.size());
            m_connections.append({socket, socket->requestUrl(), {}});
            connect(socket, &QWebSocket::textMessageReceived, this, [this, number](const QString &text) {
                // Text that does not parse is kept as a JSON string instead of being lost.
                m_connections[number].frames << parse_json(text).value_or(Json(ustr(text)));
            });
        }
    });
}

FakeRealtimeServer::~FakeRealtimeServer() {
    for (Connection &connection : m_connections) {
        if (connection.socket)
            connection.socket->abort();
    }
}

bool FakeRealtimeServer::listen(quint16 port) {
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    // Port 0 lets the system choose, so the real number is read back.
    m_port = m_server.serverPort();
    return true;
}

void FakeRealtimeServer::close_listener() {
    m_server.close();
}

QUrl FakeRealtimeServer::request_url(int connection) const {
    // value() yields a default Connection for an unknown number: an empty URL, no frames and a
    // null socket, which makes the sending and closing calls do nothing.
    return m_connections.value(connection).url;
}

QList<Json> FakeRealtimeServer::frames(int connection) const {
    return m_connections.value(connection).frames;
}

void FakeRealtimeServer::send(int connection, const Json &frame) {
    send_text(connection, dump_json_qstring(frame));
}

void FakeRealtimeServer::send_text(int connection, const QString &text) {
    if (QWebSocket *socket = m_connections.value(connection).socket)
        socket->sendTextMessage(text);
}

void FakeRealtimeServer::close(int connection, int code) {
    if (QWebSocket *socket = m_connections.value(connection).socket)
        socket->close(QWebSocketProtocol::CloseCode(code), QStringLiteral("session ended"));
}

void FakeRealtimeServer::drop(int connection) {
    if (QWebSocket *socket = m_connections.value(connection).socket)
        socket->abort();
}

} // namespace lintor::test

#pragma once

#include "common/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <optional>

namespace lintor::test {

// A WebSocket peer on 127.0.0.1 for the realtime worker, run by the test's own event loop. It
// records what each connection sent and lets the test answer, close or break connections.
class FakeRealtimeServer : public QObject {
    Q_OBJECT
public:
    // With a TLS configuration it speaks "wss://".
    explicit FakeRealtimeServer(std::optional<QSslConfiguration> tls = std::nullopt);
    ~FakeRealtimeServer() override;

    bool listen(quint16 port = 0);
    void close_listener();
    quint16 port() const { return m_port; }
    QString ws_url() const {
        return QStringLiteral("%1://127.0.0.1:%2/ws").arg(m_secure ? "wss" : "ws").arg(m_port);
    }

    int connection_count() const { return int(m_connections.size()); }
    // Connections are numbered from 0 in the order they were accepted.
    QUrl request_url(int connection) const;
    QList<Json> frames(int connection) const;

    void send(int connection, const Json &frame);
    void send_text(int connection, const QString &text);
    void close(int connection, int code);
    // Breaks the connection without a closing handshake.
    void drop(int connection);

private:
    struct Connection {
        QPointer<QWebSocket> socket;
        QUrl url;
        QList<Json> frames;
    };

    QWebSocketServer m_server;
    quint16 m_port = 0;
    bool m_secure = false;
    QList<Connection> m_connections;
};

} // namespace lintor::test

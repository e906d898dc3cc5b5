#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace lintor::test {

// A TCP listener on 127.0.0.1 that misbehaves on purpose once it has read an HTTP request head:
// it answers with fixed bytes, says nothing at all, or completes the WebSocket handshake and
// then ignores everything (pings included). Runs on the test's own event loop.
class RawTcpServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Reply, Silent, HandshakeThenSilent };

    RawTcpServer(Mode mode, QByteArray reply = {});

    quint16 port() const { return m_server.serverPort(); }
    QString ws_url() const { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(port()); }
    int connection_count() const { return m_connections; }

    // "HTTP/1.1 <status> <reason>" with an empty body, closing the connection.
    static QByteArray refusal(int status, const QByteArray &reason);

private:
    void answer(QTcpSocket *socket, const QByteArray &head);

    Mode m_mode;
    QByteArray m_reply;
    QTcpServer m_server;
    int m_connections = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace lintor::test

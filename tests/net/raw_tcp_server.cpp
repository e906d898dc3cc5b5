/*
 * Reacts at most once to each TCP connection, as soon as the blank line that ends a request head
 * has arrived. The constructor starts listening on a port the system picks, the readyRead handler
 * collects bytes, and answer() chooses the behaviour from m_mode. Connections are counted when
 * accepted, even if no request follows.
 */
#include "raw_tcp_server.h"

#include <QCryptographicHash>
#include <QHostAddress>

#include <memory>

namespace lintor::test {

RawTcpServer::RawTcpServer(Mode mode, QByteArray reply) : m_mode(mode), m_reply(std::move(reply)) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->setParent(this);
            m_sockets << socket;
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                // Comparing before and after the append finds the one read that completes the
                // head, even when it comes in pieces. Later bytes are stored but trigger nothing.
                const bool complete_before = head->contains("\r\n\r\n");
                head->append(socket->readAll());
                if (!complete_before && head->contains("\r\n\r\n"))
                    answer(socket, *head);
            });
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

QByteArray RawTcpServer::refusal(int status, const QByteArray &reason) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

void RawTcpServer::answer(QTcpSocket *socket, const QByteArray &head) {
    switch (m_mode) {
    case Mode::Silent:
        return;
    case Mode::Reply:
        socket->write(m_reply);
        // Closes only after the pending reply bytes have been written.
        socket->disconnectFromHost();
        return;
    case Mode::HandshakeThenSilent: {
        QByteArray key;
        for (const QByteArray &line : head.split('\n')) {
            // Header names are case-insensitive, so the line is lowered for the match only; the
            // key itself must keep its case.
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        // The client checks this value against the key it sent and gives up the handshake if they
        // differ. The raw digest is encoded, not its hex form.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                .toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " +
                      accept + "\r\n\r\n");
        return;
    }
    }
}

} // namespace lintor::test

/*
 * Accepts connections in a thread of its own, cuts the received bytes into HTTP requests, passes
 * them to the test's handler and writes back its replies. The sockets belong to Host and live on
 * that thread, while the log and the counters live in the outer object, guarded by m_mutex because
 * the test reads them from its own thread. Construction ends once the port is known; destruction
 * stops the thread before the shared state goes.
 */
#include "loopback_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace lintor::test {

class LoopbackHttpServer::Host : public QObject {
public:
    explicit Host(LoopbackHttpServer &owner) : m_owner(owner) {}

    // Must run on the thread the host was moved to, because the server made here becomes its
    // child. Port 0 lets the system choose a free one.
    quint16 listen() {
        if (m_owner.m_tls) {
            auto *server = new QSslServer(this);
            server->setSslConfiguration(*m_owner.m_tls);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        // A TLS server offers a connection only once its handshake is done, so newConnection is too
        // early for it.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several waiting connections.
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                adopt(socket);
        });
        m_server->listen(QHostAddress::LocalHost, 0);
        return m_server->serverPort();
    }

private:
    void adopt(QTcpSocket *socket) {
        int number = 0;
        {
            QMutexLocker lock(&m_owner.m_mutex);
            number = ++m_owner.m_connections;
        }
        // Kept alive by the readyRead handler, so a request that arrives in pieces is gathered
        // across signals.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, number] {
            buffer->append(socket->readAll());
            serve(socket, *buffer, number);
        });
        // The owner, not this host: a socket still open when the host goes says "disconnected"
        // from within the host's destructor.
        connect(socket, &QTcpSocket::disconnected, socket, [owner = &m_owner, socket] {
            {
                QMutexLocker lock(&owner->m_mutex);
                ++owner->m_closed;
            }
            socket->deleteLater();
        });
        // Bytes that came before readyRead was connected would not be announced again.
        if (socket->bytesAvailable() > 0) {
            buffer->append(socket->readAll());
            serve(socket, *buffer, number);
        }
    }

    // Answers every complete request in the buffer, in order.
    void serve(QTcpSocket *socket, QByteArray &buffer, int number) {
        for (;;) {
            const qsizetype head_end = buffer.indexOf("\r\n\r\n");
            if (head_end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(head_end).split('\n');
            LoopbackRequest request;
            request.connection = number;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(),
                                           line.mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // The body is still incomplete: the buffer stays untouched and the head is parsed anew
            // when more arrives.
            if (buffer.size() < head_end + 4 + length)
                return;
            request.body = buffer.mid(head_end + 4, length);
            buffer.remove(0, head_end + 4 + length);
            m_owner.record(request);
            // The handler runs on the server's thread, so a slow one holds up all connections;
            // delay_ms does not.
            const LoopbackReply reply = m_owner.m_handler(request);
            // A hanging request is never counted as answered and stays in flight.
            if (reply.hang)
                continue;
            // The client may leave during the delay, so the socket is checked; the in-flight count
            // drops either way.
            auto send = [this, socket = QPointer<QTcpSocket>(socket), reply] {
                m_owner.answered();
                if (!socket)
                    return;
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
                for (const auto &[name, value] : reply.headers)
                    out += name + ": " + value + "\r\n";
                out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
                out += reply.body;
                socket->write(out);
            };
            if (reply.delay_ms > 0)
                QTimer::singleShot(reply.delay_ms, this, send);
            else
                send();
        }
    }

    LoopbackHttpServer &m_owner;
    QTcpServer *m_server = nullptr;
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::optional<QSslConfiguration> tls)
    : m_handler(std::move(handler)), m_tls(std::move(tls)) {
    m_host = new Host(*this);
    m_host->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_host, &QObject::deleteLater);
    m_thread.start();
    // Blocks until listen() has run on the new thread, so m_port is set when the constructor
    // returns.
    QMetaObject::invokeMethod(
        m_host, [this] { m_port = m_host->listen(); }, Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Waiting lets the host be deleted first; it uses m_mutex and the counters until then.
    m_thread.quit();
    m_thread.wait();
}

QList<LoopbackRequest> LoopbackHttpServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int LoopbackHttpServer::connection_count() const {
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

int LoopbackHttpServer::closed_count() const {
    QMutexLocker lock(&m_mutex);
    return m_closed;
}

int LoopbackHttpServer::max_in_flight() const {
    QMutexLocker lock(&m_mutex);
    return m_max_in_flight;
}

void LoopbackHttpServer::record(const LoopbackRequest &request) {
    QMutexLocker lock(&m_mutex);
    m_requests << request;
    // Two overlapping requests raise the count to 1, then 2; the maximum remains 2 after both are
    // answered.
    m_max_in_flight = std::max(m_max_in_flight, ++m_in_flight);
}

void LoopbackHttpServer::answered() {
    QMutexLocker lock(&m_mutex);
    --m_in_flight;
}

} // namespace lintor::test

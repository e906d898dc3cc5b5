#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace lintor::test {

struct LoopbackRequest {
    QByteArray method;
    QByteArray target;                    // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    int connection = 0; // 1, 2, ... in accept order
};

struct LoopbackReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delay_ms = 0;  // answer later, so that requests overlap
    bool hang = false; // never answer
};

// A small HTTP/1.1 server on 127.0.0.1 with keep-alive, running in its own thread so that
// blocking clients can be called from the test's thread. Plain TCP, or TLS when a configuration
// is given.
class LoopbackHttpServer {
public:
    using Handler = std::function<LoopbackReply(const LoopbackRequest &)>;

    explicit LoopbackHttpServer(Handler handler, std::optional<QSslConfiguration> tls = std::nullopt);
    ~LoopbackHttpServer();

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    QList<LoopbackRequest> requests() const;
    int connection_count() const;
    // Connections the client closed (or lost) so far.
    int closed_count() const;
    int max_in_flight() const;

private:
    class Host;
    friend class Host;

    void record(const LoopbackRequest &request);
    void answered();

    Handler m_handler;
    std::optional<QSslConfiguration> m_tls;
    QThread m_thread;
    Host *m_host = nullptr;
    quint16 m_port = 0;

    mutable QMutex m_mutex;
    QList<LoopbackRequest> m_requests;
    int m_connections = 0;
    int m_closed = 0;
    int m_in_flight = 0;
    int m_max_in_flight = 0;
};

} // namespace lintor::test

#pragma once

#include "server/connection_limits.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

namespace lintor::server {

// Holds one new connection of an HttpGate until its first request is complete in the socket's
// buffer. It only peeks, so the HTTP server later reads the request from the start. The buffer
// never grows past a head of 64 KiB (a long picker query) plus the request's body limit (the port's, or
// the larger one the port allows its method and path; and a little chunk
// framing): a head that announces more, a chunked body that grows past it, a head that is too long or reads
// two ways (Content-Length with Transfer-Encoding, two lengths) is answered and closed before its body is
// read. A connection still short of its head or body when the deadline passes is cut off. `admitted` comes at
// most once; then this object is done with the socket.
class GatedConnection : public QObject {
    Q_OBJECT
public:
    GatedConnection(QTcpSocket *socket, const ConnectionLimits &limits);

    static constexpr qsizetype MAX_HEAD_BYTES = 64 * 1024;

signals:
    void admitted(QTcpSocket *socket);

private:
    void check();
    bool read_head(const QByteArray &head);
    // Walks the chunk framing seen so far; true once the last chunk and trailers are in.
    bool chunks_complete(const QByteArray &seen);
    void admit();
    void refuse(int status, const char *reason);
    void cut_off();

    QTcpSocket *m_socket;
    ConnectionLimits m_limits;
    qint64 m_body_limit; // the port's, or the larger one its request line is allowed
    QTimer m_deadline;
    qsizetype m_body_start = -1; // after the head's blank line, once it has been seen
    qint64 m_length = 0;
    bool m_chunked = false;
    qsizetype m_chunk_at = 0; // where the next chunk's size line starts
    qint64 m_chunked_bytes = 0;
    bool m_in_trailers = false;
    bool m_done = false;
};

} // namespace lintor::server

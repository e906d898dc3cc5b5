/*
 * Watches a socket until one whole request has arrived, then lets go of it. Incoming data drives
 * check(), which looks for the blank line after the head, has read_head() settle how the body is
 * framed and how large it may be, and then waits for the announced length or for
 * chunks_complete(). admit(), refuse() and cut_off() each set m_done, after which check() does
 * nothing. One timer serves the head's deadline and then the body's, and keeps running after a
 * refusal.
 */
#include "server/gated_connection.h"

#include "common/json.h"

#include <QRegularExpression>

namespace lintor::server {
namespace {

// Room for chunk-size lines and trailers beyond the body itself.
constexpr qint64 FRAMING_BYTES = 16 * 1024;
constexpr qsizetype MAX_CHUNK_LINE = 256;
constexpr int LINGER_MS = 500;

// Eighteen digits stay below the qint64 maximum of about 9.2e18, so the later toLongLong() cannot
// overflow; signs and an empty value fail too.
bool all_digits(const QByteArray &text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,18}$"));
    return pattern.match(QString::fromLatin1(text)).hasMatch();
}

QByteArray reason_phrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Not Implemented";
    }
}

} // namespace

GatedConnection::GatedConnection(QTcpSocket *socket, const ConnectionLimits &limits)
    : QObject(socket), m_socket(socket), m_limits(limits), m_body_limit(limits.max_body_bytes) {
    // Past this the kernel holds what the peer sends, and the deadline decides. A path allowed a
    // larger body widens it once its request line has been read.
    m_socket->setReadBufferSize(MAX_HEAD_BYTES + 4 + m_body_limit + FRAMING_BYTES + 1);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &GatedConnection::cut_off);
    connect(m_socket, &QTcpSocket::readyRead, this, &GatedConnection::check);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_socket->deleteLater(); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // When the peer closes its end, the disconnected handler above cleans up.
        if (error != QAbstractSocket::RemoteHostClosedError)
            cut_off();
    });
    m_deadline.start(m_limits.head_deadline_ms);
}

void GatedConnection::check() {
    if (m_done)
        return;
    // Nothing is consumed, so each call sees the request from its first byte and the offsets kept
    // in m_body_start and m_chunk_at stay valid.
    const QByteArray seen = m_socket->peek(m_socket->bytesAvailable());
    if (m_body_start < 0) {
        const qsizetype end = seen.left(MAX_HEAD_BYTES + 4).indexOf("\r\n\r\n");
        if (end < 0) {
            if (seen.size() > MAX_HEAD_BYTES)
                refuse(431, "请求头过大");
            return;
        }
        // The extra 2 keep the last line's CRLF, so read_head() finds the end of the request line
        // even when no headers follow.
        if (!read_head(seen.left(end + 2)))
            return;
        m_body_start = end + 4;
        m_chunk_at = m_body_start;
        if (m_length == 0 && !m_chunked)
            return admit();
        // Replaces the head's deadline. It starts once, so a body that trickles in does not extend
        // it.
        m_deadline.start(m_limits.body_deadline_ms);
    }
    // With the blank line's bytes at 100 to 103 the body starts at 104, and a length of 10 is
    // complete at 114 bytes. A false from chunks_complete() means either "not yet" or "already
    // refused".
    if (m_chunked ? chunks_complete(seen) : seen.size() - m_body_start >= m_length)
        admit();
}

bool GatedConnection::read_head(const QByteArray &head) {
    int lengths = 0;
    QByteArray length;
    QByteArray encoding;
    bool upgrade = false;
    const QList<QByteArray> request_line = head.left(head.indexOf('\n')).trimmed().split(' ');
    if (request_line.size() == 3)
        m_body_limit = m_limits.body_limit(request_line[0], request_line[1]);
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue; // the request line, or a line the HTTP server itself refuses
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            ++lengths;
            length = value;
        } else if (name == "transfer-encoding") {
            // Repeated headers are joined, so "gzip" and "chunked" become "gzip,chunked" and fail
            // the comparison below.
            encoding += encoding.isEmpty() ? value : ',' + value;
        } else if (name == "upgrade") {
            upgrade = true;
        }
    }
    // Two readings of where the body ends are how requests get smuggled past a check.
    if (lengths > 1 || (lengths == 1 && !encoding.isEmpty()) || (lengths == 1 && !all_digits(length))) {
        refuse(400, "请求长度无效");
        return false;
    }
    if (!encoding.isEmpty() && encoding.trimmed().toLower() != "chunked") {
        refuse(501, "不支持的 Transfer-Encoding");
        return false;
    }
    m_chunked = !encoding.isEmpty();
    m_length = lengths ? length.toLongLong() : 0;
    if (upgrade && (m_chunked || m_length > 0)) {
        refuse(400, "请求无效");
        return false;
    }
    if (m_length > m_body_limit) {
        refuse(413, "请求内容太大");
        return false;
    }
    // A body above the port's own limit could not fit the first buffer and would wait until the
    // deadline. The final + 1 lets chunks_complete() see the byte that goes over its limit, even
    // after the longest head.
    if (m_body_limit > m_limits.max_body_bytes)
        m_socket->setReadBufferSize(MAX_HEAD_BYTES + 4 + m_body_limit + FRAMING_BYTES + 1);
    return true;
}

// Resumes at m_chunk_at on each call. For "4\r\nabcd\r\n0\r\n\r\n" it moves 9 bytes past the first
// chunk, then to 12 after the zero size, where the trailers begin; the empty line there ends the
// body at 14.
bool GatedConnection::chunks_complete(const QByteArray &seen) {
    while (true) {
        if (seen.size() - m_body_start > m_body_limit + FRAMING_BYTES) {
            refuse(413, "请求内容太大");
            return false;
        }
        const qsizetype line_end = seen.indexOf("\r\n", m_chunk_at);
        if (line_end < 0) {
            // Trailer lines pass through here as well, so an unfinished one is held to the same
            // length.
            if (seen.size() - m_chunk_at > MAX_CHUNK_LINE) {
                refuse(400, "请求分块无效");
                return false;
            }
            return false;
        }
        const QByteArray line = seen.mid(m_chunk_at, line_end - m_chunk_at);
        if (m_in_trailers) {
            m_chunk_at = line_end + 2;
            if (line.isEmpty())
                return true;
            continue;
        }
        bool ok = false;
        const QByteArray digits = line.split(';').first().trimmed(); // extensions ignored
        // Eight hex digits reach 4294967295 at most, which keeps the sums below far from
        // overflowing.
        const qint64 size = digits.size() <= 8 ? digits.toLongLong(&ok, 16) : -1;
        if (!ok || size < 0) {
            refuse(400, "请求分块无效");
            return false;
        }
        // Judged by the announced size, before the data arrives: with a limit of 1000 and 900
        // bytes counted, a chunk of c8 (200) is refused at its size line.
        if (m_chunked_bytes + size > m_body_limit) {
            refuse(413, "请求内容太大");
            return false;
        }
        if (size == 0) {
            m_in_trailers = true;
            m_chunk_at = line_end + 2;
            continue;
        }
        // Nothing has been advanced yet, so the next call reads this size line again.
        if (seen.size() < line_end + 2 + size + 2)
            return false;
        m_chunked_bytes += size;
        m_chunk_at = line_end + 2 + size + 2;
    }
}

void GatedConnection::admit() {
    m_done = true;
    m_deadline.stop();
    // Before the signal: the handlers set up here must not act on a socket that now belongs to the
    // receiver.
    m_socket->disconnect(this);
    // Zero means no limit in Qt.
    m_socket->setReadBufferSize(0);
    emit admitted(m_socket);
    deleteLater();
}

void GatedConnection::refuse(int status, const char *reason) {
    m_done = true;
    disconnect(m_socket, &QTcpSocket::readyRead, this, &GatedConnection::check);
    const QByteArray body = QByteArray::fromStdString(dump_json(Json{{"detail", reason}}));
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason_phrase(status) +
                    "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                    QByteArray::number(body.size()) +
                    "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                    "Connection: close\r\n\r\n" +
                    body);
    // Closing on unread bytes would reset the connection and take the answer with it: what the
    // peer still sends is dropped for a moment first. The deadline still cuts off one that never stops.
    m_socket->skip(m_socket->bytesAvailable());
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_socket->skip(m_socket->bytesAvailable()); });
    // Unlike abort(), this lets the answer still waiting to be written go out first.
    QTimer::singleShot(LINGER_MS, this, [this] { m_socket->disconnectFromHost(); });
}

void GatedConnection::cut_off() {
    m_done = true;
    m_deadline.stop();
    m_socket->abort();
    // The disconnected handler may have asked for this already; a second request does no harm.
    // This object is the socket's child and goes with it.
    m_socket->deleteLater();
}

} // namespace lintor::server

/*
 * Reads requests from one TLS socket, passes each parsed head to ObjectStore for a verdict, and
 * moves the body or the object between socket and disk itself. Socket signals drive it:
 * on_ready_read feeds handle_head or take_body according to m_state, while pump refills the socket
 * as bytes leave. m_buffer and m_remaining carry the unparsed bytes and the body's outstanding
 * length from one call to the next. A served request goes through request_done, which awaits the
 * next head or closes; a refusal closes, at once or after draining the announced body.
 */
#include "server/object_connection.h"

#include "common/json.h"

#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace lintor::server {
namespace {

// Measured without the blank line that ends the head; on_ready_read allows 4 bytes more for it, so
// the buffer holds at most 16384 + 4 = 16388 bytes while a head is awaited.
constexpr qsizetype MAX_HEAD_BYTES = 16 * 1024;
// The 64th header is still taken; the 65th gets a 400.
constexpr int MAX_HEADERS = 64;
constexpr qint64 PIECE_BYTES = 64 * 1024;
// Answer bytes queued in the socket before the next piece is read from disk.
constexpr qint64 MAX_QUEUED_BYTES = 4 * PIECE_BYTES;
// Restarted by traffic in either direction, so it measures silence, where m_deadline limits the
// total time of a head or body.
constexpr int IDLE_MS = 30000;

// Clients go by the number, so a status not listed here still gives a well-formed status line,
// with "Error" as its phrase.
QByteArray reason(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 417:
        return "Expectation Failed";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 505:
        return "HTTP Version Not Supported";
    case 507:
        return "Insufficient Storage";
    default:
        return "Error";
    }
}

// Needs at least one character, so an empty name fails. In a regular expression `$` also matches
// before a final line feed; handle_head therefore has to refuse stray line feeds before it calls
// this.
bool is_token(const QByteArray &name) {
    static const QRegularExpression pattern(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    return pattern.match(QString::fromLatin1(name)).hasMatch();
}

} // namespace

// Takes over a connected socket whose TLS handshake has not begun. The signals are connected and
// both timers run before startServerEncryption, so a handshake that fails or stalls also reaches
// end().
ObjectConnection::ObjectConnection(QSslSocket *socket, ObjectStore &store, const ConnectionLimits &limits,
                                   QObject *parent)
    : QObject(parent), m_socket(socket), m_store(store), m_limits(limits) {
    m_socket->setParent(this);
    // Unread request bytes stay in the kernel rather than piling up here while an answer is sent.
    m_socket->setReadBufferSize(4 * PIECE_BYTES);
    m_idle.setSingleShot(true);
    m_idle.setInterval(IDLE_MS);
    connect(&m_idle, &QTimer::timeout, this, [this] { end(); });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { end(); });
    connect(m_socket, &QSslSocket::readyRead, this, &ObjectConnection::on_ready_read);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &ObjectConnection::pump);
    connect(m_socket, &QSslSocket::disconnected, this, &ObjectConnection::end);
    // A peer that closes normally is left to the `disconnected` signal; other errors end the
    // connection here, since some of them come without a disconnect.
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            end();
    });
    connect(m_socket, &QSslSocket::sslErrors, this, [this] { end(); });
    m_idle.start();
    m_deadline.start(m_limits.head_deadline_ms);
    m_socket->startServerEncryption();
}

// Covers destruction in the middle of a body, when end() has not run and the partial file is still
// on disk.
ObjectConnection::~ObjectConnection() {
    discard_upload();
}

// May be reached from timers, socket signals and queued calls, even several times; m_ended lets
// only the first through, so `finished` is emitted once.
void ObjectConnection::end() {
    if (m_ended)
        return;
    m_ended = true;
    m_idle.stop();
    m_deadline.stop();
    discard_upload();
    m_source.reset();
    // Has to come before abort(), which can emit `disconnected` synchronously and would call back
    // into this object halfway through.
    m_socket->disconnect(this);
    m_socket->abort();
    emit finished();
}

// Does nothing without an open temporary file, so callers need not check. Once finish_body has let
// go of m_temporary, the file is out of its reach.
void ObjectConnection::discard_upload() {
    if (m_temporary) {
        m_temporary->close();
        m_temporary->remove();
        m_temporary.reset();
    }
}

// Loops because one readyRead may bring several things at once: a head, its body and the start of
// the next head. It stops when bytes run out or an answer has to go out first.
void ObjectConnection::on_ready_read() {
    if (m_ended)
        return;
    m_idle.start();
    while (!m_ended) {
        if (m_state == State::Sending || m_state == State::Closing)
            return; // read again once the answer is out
        if (m_state == State::Body || m_state == State::Drain) {
            // Reads no further than the body's end, so the next request's bytes stay in the
            // socket. With 300000 bytes due, the first read takes at most 262144, leaving 37856 or
            // more for later ones.
            if (m_buffer.isEmpty())
                m_buffer = m_socket->read(std::min<qint64>(m_remaining, 4 * PIECE_BYTES));
            if (m_buffer.isEmpty())
                return;
            take_body();
            continue;
        }
        // The head: read only up to its limit, so that a peer cannot make the buffer grow.
        const qint64 room = MAX_HEAD_BYTES + 4 - m_buffer.size();
        if (room > 0)
            m_buffer += m_socket->read(room);
        const qsizetype end_of_head = m_buffer.indexOf("\r\n\r\n");
        if (end_of_head < 0) {
            if (m_buffer.size() > MAX_HEAD_BYTES)
                refuse(431, QStringLiteral("请求头过大"));
            // An incomplete head stays in m_buffer until more arrives; the head deadline keeps
            // running meanwhile.
            return;
        }
        const QByteArray head = m_buffer.left(end_of_head + 2); // every line with its CR LF
        m_buffer.remove(0, end_of_head + 4);
        handle_head(head);
        if (m_buffer.isEmpty() && m_socket->bytesAvailable() == 0)
            return;
    }
}

// Parses strictly and stops at the first violation. Each refusal closes the connection, so a head
// that was misread cannot shift where the next one starts.
void ObjectConnection::handle_head(const QByteArray &head) {
    // Lines end in CR LF and nowhere else: a bare CR or LF is a second reading waiting to happen.
    QList<QByteArray> lines;
    // The head keeps its last CR LF, so indexOf succeeds for each line and the list has at least
    // one entry. Input of just two CR LFs yields one empty line, which then fails the request-line
    // check.
    for (qsizetype from = 0; from < head.size();) {
        const qsizetype end = head.indexOf("\r\n", from);
        lines.append(head.mid(from, end - from));
        from = end + 2;
    }
    for (const QByteArray &line : lines) {
        if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
            return refuse(400, QStringLiteral("请求无效"));
    }
    // Splitting at single blanks makes a doubled blank an error: "GET  /x HTTP/1.1" gives four
    // parts, the second empty.
    const QList<QByteArray> request_line = lines.first().split(' ');
    if (request_line.size() != 3 || !is_token(request_line[0]))
        return refuse(400, QStringLiteral("请求无效"));
    const QByteArray version = request_line[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return refuse(505, QStringLiteral("只支持 HTTP/1.1"));
    ObjectRequest request;
    request.method = request_line[0];
    const QByteArray target = request_line[1];
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // No folded lines, no blank before the colon: each header has one reading only.
        if (colon <= 0 || !is_token(line.left(colon)) || request.headers.size() >= MAX_HEADERS)
            return refuse(400, QStringLiteral("请求头无效"));
        // Names are stored in lower case because ObjectRequest::header and count compare them
        // exactly.
        request.headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }
    m_keep_alive = version == "HTTP/1.1" && request.header("connection").toLower() != "close";
    const QByteArray expect = request.header("expect").toLower();
    if (!expect.isEmpty() && expect != "100-continue")
        return refuse(417, QStringLiteral("不支持的 Expect"));
    // Only a coarse filter by prefix; ObjectStore::parse_path matches the whole path later.
    if (!request.path.startsWith("/attachments/"))
        return refuse(404, QStringLiteral("这里只提供附件"));
    if (request.method == "PUT")
        return begin_upload(request, !expect.isEmpty());
    if (request.method == "GET")
        return begin_download(request);
    refuse(405, QStringLiteral("不支持的请求方法"));
}

// Order matters: the store's verdict comes first, then the temporary file, then "100 Continue", so
// a client is not invited to send a body that has nowhere to go.
void ObjectConnection::begin_upload(const ObjectRequest &request, bool expects_continue) {
    std::variant<ObjectStore::Refusal, ObjectStore::Upload> accepted = m_store.accept_upload(request);
    if (const auto *refused = std::get_if<ObjectStore::Refusal>(&accepted)) {
        // A client that waits for "100 Continue" sends no body after a refusal; any other one
        // has its announced body read and dropped, so that it sees the answer, not a reset.
        const QByteArray length = request.header("content-length");
        bool ok = false;
        const qint64 announced = expects_continue ? -1 : length.toLongLong(&ok);
        return refuse(refused->status, refused->detail, ok ? announced : -1);
    }
    m_upload = std::get<ObjectStore::Upload>(accepted);
    m_temporary = m_store.create_temporary();
    if (!m_temporary)
        return refuse(507, QStringLiteral("服务器存储空间不足"));
    // The hash objects serve every upload on this connection, so the previous body's data has to
    // be cleared.
    m_md5.reset();
    m_sha256.reset();
    m_remaining = m_upload.length;
    m_state = State::Body;
    m_deadline.start(m_limits.body_deadline_ms);
    if (expects_continue)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    // An empty body brings no bytes, so take_body would not run and the request would hang until a
    // timer cut it off.
    if (m_remaining == 0)
        finish_body();
}

// Serves Body and Drain alike, but hashes and writes only in Body. With 100 bytes due and 130
// buffered it takes 100; the other 30 stay as the start of the next head.
void ObjectConnection::take_body() {
    const QByteArray piece = m_buffer.left(m_remaining);
    m_buffer.remove(0, piece.size());
    m_remaining -= piece.size();
    if (m_state == State::Body) {
        m_md5.addData(piece);
        m_sha256.addData(piece);
        // A short write, as on a full disk, drops the partial file and ends the connection with
        // the rest of the body unread.
        if (m_temporary->write(piece) != piece.size()) {
            discard_upload();
            m_state = State::Head;
            m_keep_alive = false;
            return refuse(507, QStringLiteral("服务器存储空间不足"));
        }
        if (m_remaining == 0)
            finish_body();
    } else if (m_remaining == 0) {
        close_when_sent();
    }
}

// Runs once m_remaining is 0. The bytes must be flushed before finish_upload, which reads the
// file's size from disk by its path.
void ObjectConnection::finish_body() {
    bool flushed = m_temporary->flush();
#ifdef Q_OS_UNIX
    // An upload answered with 200 survives a crash: the sender has moved on, and only the server
    // holds the bytes the partner will ask for.
    flushed = flushed && ::fsync(m_temporary->handle()) == 0;
#endif
    // Taken before m_temporary goes. From then on discard_upload cannot remove the file, so the
    // failure paths below do so by path.
    const QString path = m_temporary->fileName();
    m_temporary->close();
    m_temporary.reset();
    m_state = State::Head;
    if (!flushed) {
        QFile::remove(path);
        m_keep_alive = false;
        return refuse(507, QStringLiteral("服务器存储空间不足"));
    }
    std::optional<ObjectStore::Refusal> refused;
    try {
        refused = m_store.finish_upload(m_upload, path, m_md5.result(), m_sha256.result());
    } catch (const std::exception &failure) {
        QFile::remove(path);
        qWarning("lintor-server: storing an attachment failed: %s", failure.what());
        refused = ObjectStore::Refusal{500, QStringLiteral("服务器内部错误，请稍后重试")};
    }
    if (refused)
        return refuse(refused->status, refused->detail);
    respond(200, QByteArray(), {{"ETag", '"' + m_md5.result().toHex() + '"'}});
    request_done();
}

void ObjectConnection::begin_download(const ObjectRequest &request) {
    std::variant<ObjectStore::Refusal, ObjectStore::Download> accepted = m_store.accept_download(request);
    if (const auto *refused = std::get_if<ObjectStore::Refusal>(&accepted))
        return refuse(refused->status, refused->detail);
    const ObjectStore::Download &download = std::get<ObjectStore::Download>(accepted);
    m_source = std::make_unique<QFile>(download.path);
    // The head announces download.size as Content-Length, so a file of another length must be
    // refused before the first byte goes out.
    if (!m_source->open(QIODevice::ReadOnly) || m_source->size() != download.size) {
        m_source.reset();
        return refuse(404, QStringLiteral("附件不存在或已过期"));
    }
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + download.mime_type +
                      "\r\nContent-Length: " + QByteArray::number(download.size) +
                      "\r\nCache-Control: private, no-store\r\nX-Content-Type-Options: nosniff\r\n"
                      "Content-Disposition: attachment\r\n";
    if (!m_keep_alive)
        head += "Connection: close\r\n";
    m_socket->write(head + "\r\n");
    m_state = State::Sending;
    // A slow reader is the idle timer's business; the next head's deadline starts once this is out.
    m_deadline.stop();
    // Queues the first pieces; later calls come from encryptedBytesWritten. An empty object is
    // finished within this very call.
    pump();
}

// Runs whenever encrypted bytes leave, for any answer, so sending a refusal also restarts the idle
// timer.
void ObjectConnection::pump() {
    if (m_ended)
        return;
    m_idle.start();
    if (m_state != State::Sending || !m_source)
        return;
    // Counts plain and encrypted bytes, because data TLS has taken from the first queue may still
    // wait in the second. The limit is checked before each piece: at just under 256 KiB one more
    // 64 KiB goes in, so the queue can reach about 320 KiB.
    while (m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < MAX_QUEUED_BYTES &&
           !m_source->atEnd()) {
        const QByteArray piece = m_source->read(PIECE_BYTES);
        if (piece.isEmpty())
            return end(); // the file shrank under us: cut the answer short rather than lie
        m_socket->write(piece);
    }
    // The last piece is queued here, not yet delivered; closing therefore has to go through
    // close_when_sent rather than end().
    if (m_source->atEnd()) {
        m_source.reset();
        m_state = State::Head;
        request_done();
    }
}

void ObjectConnection::respond(int status, const QByteArray &body,
                               const QList<QPair<QByteArray, QByteArray>> &headers) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!body.isEmpty())
        head += "Content-Type: application/json; charset=utf-8\r\n";
    // Sent even when it is 0: on a connection that stays open, the length is how the client knows
    // where the answer ends.
    head += "Content-Length: " + QByteArray::number(body.size()) +
            "\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    if (!m_keep_alive)
        head += "Connection: close\r\n";
    m_socket->write(head + "\r\n" + body);
}

void ObjectConnection::refuse(int status, const QString &detail, qint64 announced_body) {
    // After a refusal the connection ends: what follows on it cannot be trusted to be a request.
    m_keep_alive = false;
    respond(status, QByteArray::fromStdString(dump_json(Json{{"detail", ustr(detail)}})));
    // Drains only a known, positive length within the upload limit; with the default of -1 the
    // connection closes straight away.
    if (announced_body > 0 && announced_body <= ObjectStore::max_body_bytes()) {
        m_state = State::Drain;
        m_remaining = announced_body;
        m_deadline.start(m_limits.body_deadline_ms);
        // Body bytes that came along with the head count too: of 5000 announced with 1200
        // buffered, 3800 are left to read.
        if (!m_buffer.isEmpty())
            take_body();
        return;
    }
    close_when_sent();
}

void ObjectConnection::request_done() {
    if (!m_keep_alive)
        return close_when_sent();
    m_state = State::Head;
    m_deadline.start(m_limits.head_deadline_ms);
    // readyRead does not fire again for bytes that have already arrived, so a pipelined request
    // needs this push. It is queued so that the handler now running can return first.
    if (!m_buffer.isEmpty() || m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ObjectConnection::on_ready_read, Qt::QueuedConnection);
}

// Closing makes on_ready_read ignore further input. The idle timer stays on, so a peer that stops
// taking the answer is still cut off.
void ObjectConnection::close_when_sent() {
    m_state = State::Closing;
    m_buffer.clear();
    // Sends what is queued, then TLS's close; `disconnected` ends the connection.
    m_socket->disconnectFromHost();
    // If the socket is already down, no `disconnected` may follow. end() is queued because callers
    // up the stack still use this object's state, and m_ended absorbs a second call.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        QMetaObject::invokeMethod(this, &ObjectConnection::end, Qt::QueuedConnection);
}

} // namespace lintor::server

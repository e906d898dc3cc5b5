/*
 * Feeds a file to a socket in a loop driven by signals. The constructor makes the first pump()
 * call, and each report of written bytes brings the next, which restarts the stall timer and tops
 * up the queue. end() tears the stream down after a disconnect, an error, a stall or a failed
 * read.
 */
#include "server/file_stream.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace lintor::server {

FileStream::FileStream(QTcpSocket *socket, std::shared_ptr<QFile> file, qint64 length)
    : QObject(socket), m_socket(socket), m_file(std::move(file)), m_left(length) {
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        end();
        m_socket->abort();
    });
    // On TLS, bytesWritten reports what was encrypted, not what left: the wire is watched too.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &FileStream::pump);
    if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &FileStream::pump);
    connect(m_socket, &QTcpSocket::disconnected, this, &FileStream::end);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &FileStream::end);
    m_stall.start(STALL_MS);
    pump();
}

qint64 FileStream::queued() const {
    qint64 bytes = m_socket->bytesToWrite();
    if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
        bytes += tls->encryptedBytesToWrite();
    return bytes;
}

void FileStream::pump() {
    m_stall.start(STALL_MS);
    // Null once the last byte has been queued: later calls then only restart the timer.
    if (!m_file)
        return;
    // With 200 KiB waiting, one more 64 KiB chunk makes 264 KiB and the loop stops.
    while (m_left > 0 && queued() < QUEUE_BYTES) {
        m_chunk.resize(qsizetype(qMin(m_left, CHUNK_BYTES)));
        const qint64 read = m_file->read(m_chunk.data(), m_chunk.size());
        if (read <= 0) {
            // Before abort(), whose disconnected signal would otherwise run end() again.
            end();
            m_socket->abort();
            return;
        }
        m_left -= read;
        m_socket->write(m_chunk.constData(), read);
    }
    if (m_left == 0) {
        // The file is done with; the stall deadline still watches the last bytes go out.
        m_file.reset();
        m_chunk = QByteArray();
        m_socket->disconnectFromHost();
    }
}

void FileStream::end() {
    m_stall.stop();
    m_file.reset();
    m_chunk = QByteArray();
    m_socket->disconnect(this);
    deleteLater();
}

} // namespace lintor::server

#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <memory>

class QTcpSocket;

namespace lintor::server {

// Writes the rest of one HTTP answer, `length` bytes of a file, to its socket as fast as the peer
// takes them: the next chunk is read only once what waits to go out (plain and, on TLS, encrypted)
// has fallen below QUEUE_BYTES, so a peer that stops reading holds a few hundred KiB and no more.
// A peer that takes nothing for STALL_MS is cut off; otherwise the transfer may take as long as it
// needs. The stream lives on the socket (its child) and closes the file as soon as the connection
// ends, finished or not. A file that shrinks underneath cuts the connection: the announced length
// can no longer be kept, and a short body is what tells the peer.
class FileStream : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 CHUNK_BYTES = 64 * 1024;
    static constexpr qint64 QUEUE_BYTES = 256 * 1024;
    static constexpr int STALL_MS = 60000;

    FileStream(QTcpSocket *socket, std::shared_ptr<QFile> file, qint64 length);

private:
    void pump();
    qint64 queued() const;
    void end();

    QTcpSocket *m_socket;
    std::shared_ptr<QFile> m_file;
    qint64 m_left;
    QByteArray m_chunk;
    QTimer m_stall;
};

} // namespace lintor::server

#pragma once

#include "server/connection_limits.h"
#include "server/object_store.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace lintor::server {

// One TLS connection of the object-store port, speaking just enough HTTP/1.1 for the grants: a
// request head of at most 16 KiB, then a PUT body streamed to a temporary file (MD5 and SHA-256
// computed on the way) or a GET answer streamed from the object file in 64 KiB pieces as the
// socket drains. Bodies have a Content-Length; chunked bodies are refused. Nothing of a request
// reaches the disk before ObjectStore accepted its head; a connection idle for 30 s, or one that
// ends in the middle of a body, leaves nothing behind. A head (with the TLS handshake, or the
// wait after the previous answer) must be complete within the head deadline and a body within
// the body deadline, however steadily its bytes trickle in; otherwise the connection is cut off.
// `finished` comes once the socket is done.
class ObjectConnection : public QObject {
    Q_OBJECT
public:
    ObjectConnection(QSslSocket *socket, ObjectStore &store, const ConnectionLimits &limits,
                     QObject *parent = nullptr);
    ~ObjectConnection() override;

signals:
    void finished();

private:
    enum class State { Head, Body, Drain, Sending, Closing };

    void on_ready_read();
    void handle_head(const QByteArray &head);
    void begin_upload(const ObjectRequest &request, bool expects_continue);
    void begin_download(const ObjectRequest &request);
    void take_body();
    void finish_body();
    void pump();
    void respond(int status, const QByteArray &body,
                 const QList<QPair<QByteArray, QByteArray>> &headers = {});
    void refuse(int status, const QString &detail, qint64 announced_body = -1);
    void request_done();
    void close_when_sent();
    void discard_upload();
    void end();

    QSslSocket *m_socket;
    ObjectStore &m_store;
    ConnectionLimits m_limits;
    QTimer m_idle;
    QTimer m_deadline; // of the head or the body on its way in; idle while an answer goes out
    State m_state = State::Head;
    QByteArray m_buffer;
    bool m_keep_alive = true;

    // A PUT body on its way in.
    ObjectStore::Upload m_upload;
    std::unique_ptr<QFile> m_temporary;
    qint64 m_remaining = 0;
    QCryptographicHash m_md5{QCryptographicHash::Md5};
    QCryptographicHash m_sha256{QCryptographicHash::Sha256};

    // A GET answer on its way out.
    std::unique_ptr<QFile> m_source;
    bool m_ended = false;
};

} // namespace lintor::server

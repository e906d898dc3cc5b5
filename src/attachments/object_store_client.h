#pragma once

#include "attachments/transfer_cancel.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace lintor {

// The client for the attachment object store, apart from the REST client: HTTPS only, TLS always
// verified (the system roots plus the extra CA of the `ca_bundle` setting), proxies of the
// environment ignored, redirects not followed, 30 s for connecting and for any stall. Bytes move
// in pieces of at most 64 KiB. Blocking; any number of threads may use one client at once, and
// they share its connections and TLS sessions.
//
// Failures: TransferCancelled when the cancel flag is seen set (checked before every piece and
// while waiting on the network); whatever a piece callback throws; otherwise ApiError
// "传输失败，请重试" for a broken connection, a time-out, a TLS failure, any status but 2xx or a
// PUT answered at more than MAX_PUT_REPLY_BYTES. Bodies are never content-decoded: a GET's
// bytes reach the callback as sent.
// Callers check the address with trusted_url() first; this client does not know the host.
class ObjectStoreClient {
public:
    static constexpr int TIMEOUT_SECONDS = 30;
    static constexpr qsizetype PIECE_BYTES = 65536;
    // The longest answer to a PUT read (and thrown away); a longer one fails the upload.
    static constexpr qint64 MAX_PUT_REPLY_BYTES = 65536;

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // `extra_ca_pem` is added to the system roots; the default reads the `ca_bundle` setting.
    ObjectStoreClient();
    explicit ObjectStoreClient(QByteArray extra_ca_pem);
    ~ObjectStoreClient();
    ObjectStoreClient(const ObjectStoreClient &) = delete;
    ObjectStoreClient &operator=(const ObjectStoreClient &) = delete;

    // Sends `body` with exactly `headers` (and the Host line). `before_piece(length)` runs before
    // each piece goes out; it may throw to stop the upload.
    void put(const QString &url, const Headers &headers, const QByteArray &body,
             const std::function<void(qsizetype length)> &before_piece, const CancelFlag *cancel) const;
    // Hands the body to `on_piece` as it arrives; it may throw to stop the download at once.
    void get(const QString &url, const std::function<void(const char *data, qsizetype length)> &on_piece,
             const CancelFlag *cancel) const;

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

} // namespace lintor

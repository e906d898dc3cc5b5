#pragma once

#include "common/json.h"
#include "server/database.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lintor::server {

// Signed, short-lived addresses on the object store. A grant is the path of one variant
// ("/attachments/ID/VARIANT") with a query of the account, the expiry, a reference to the desktop
// session that asked for it and an HMAC-SHA256 under a key the server makes once per data folder
// (table `server_keys`). The signature covers the method, the path, those fields and, for an
// upload, the exact "Content-Type", "Content-Length" and "Content-MD5" values: a grant cannot be
// turned into another request, and nobody without the key can make one.
//
//     ObjectGrants grants(db, 300);
//     grants.set_base_url("https://127.0.0.1:8443");
//     const QString url = grants.download_url(path, account_id, session_digest, now);
//     const auto claims = grants.verify("GET", path, query, {}, now);   // at the object store
class ObjectGrants {
public:
    ObjectGrants(const Database &db, int lifetime_seconds);

    // The three headers an upload must carry, exactly.
    struct UploadHeaders {
        QByteArray content_type;
        QByteArray content_length;
        QByteArray content_md5; // base64 of the MD5 digest, as RFC 1864 writes it
    };

    struct Claims {
        qint64 account_id = 0;
        QString session; // session_reference() of the session that asked
        qint64 expires = 0;
    };

    // "https://HOST:PORT" of the object store; known once its port listens.
    void set_base_url(const QString &base_url) { m_base_url = base_url; }

    QString upload_url(const QString &path, const UploadHeaders &headers, qint64 account_id,
                       const QString &session_digest, qint64 now) const;
    QString download_url(const QString &path, qint64 account_id, const QString &session_digest,
                         qint64 now) const;

    // The claims of a request's raw query when its signature is right for the method, the raw
    // path and (for PUT) the headers sent; absent otherwise. Expiry is checked by the caller
    // against `Claims::expires`, so that it can answer an expired grant in its own words.
    std::optional<Claims> verify(const QByteArray &method, const QByteArray &path, const QByteArray &query,
                                 const UploadHeaders &headers) const;

    // An opaque, stable reference to a desktop session (from its stored digest), so that a grant
    // can name the session without carrying anything that identifies it elsewhere.
    QString session_reference(const QString &session_digest) const;

private:
    QString signed_url(const QByteArray &method, const QString &path, const UploadHeaders &headers,
                       qint64 account_id, const QString &session_digest, qint64 now) const;
    QByteArray signature(const QByteArray &payload) const;

    QByteArray m_key;
    int m_lifetime_seconds;
    QString m_base_url;
};

} // namespace lintor::server

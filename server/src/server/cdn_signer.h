#pragma once

#include "server/database.h"

#include <QByteArray>
#include <QString>

namespace lintor::server {

// Signed, expiring addresses of the reaction CDN: "PATH?sign=HMAC&t=EXPIRY", the HMAC-SHA256 of
// path and expiry (Unix seconds) under a key the server makes once per data folder. Expiry times
// are rounded up to a step of half the lifetime, so that every address handed out within one
// step is the same text (a manifest that did not change keeps its entity tag) and is valid for
// at least `lifetime` seconds. A lifetime of 0 or less gives addresses that have already expired,
// which is how tests reach the client's renewal path without waiting.
class CdnSigner {
public:
    enum class Verdict { Valid, Expired, Refused };

    CdnSigner(const Database &db, qint64 lifetime_seconds);

    // The query (without "?") for `path` at the time `now`.
    QString query_for(const QString &path, qint64 now) const;
    // Whether the query signs `path` and has not expired at `now`.
    Verdict check(const QString &path, const QString &query, qint64 now) const;

private:
    QString signature(const QString &path, qint64 expiry) const;
    QByteArray m_key;
    qint64 m_lifetime;
};

} // namespace lintor::server

#pragma once

#include "server/clock.h"
#include "server/database.h"

#include <QList>
#include <QString>

#include <optional>

namespace lintor::server {

// Desktop sessions, website sessions and the one-time grants that turn a website login into a
// desktop session. Only digests of the secrets are stored.
class SessionStore {
public:
    enum class Kind { Desktop, Web };

    struct Replaced {
        QString token;                // the new session token
        QList<QString> ended_digests; // digests of the desktop sessions it replaced
    };

    explicit SessionStore(const Database &db, Clock clock = {});

    // A grant with a `nonce_digest` (DesktopNonce) is bound: only the desktop holding the
    // matching secret can redeem it.
    QString issue_grant(qint64 account_id, qint64 lifetime_seconds, const QString &nonce_digest = {});
    // Consumes the grant: the account id when it was valid, and never again. A bound grant needs
    // `nonce_secret`; without the right one it is refused and kept, so that a copy read off a
    // command line neither signs in nor spends the grant its own desktop is about to redeem.
    std::optional<qint64> redeem_grant(const QString &grant, const QString &nonce_secret = {});

    // A new desktop session; older desktop sessions of the account end.
    Replaced create_desktop_session(qint64 account_id);
    QString create_web_session(qint64 account_id);

    // The account of a live session of that kind.
    std::optional<qint64> account_for(const QString &token, Kind kind) const;
    // Ends the session; false when it was not live.
    bool end(const QString &token, Kind kind);
    bool is_live_digest(const QString &digest) const;
    // Digests of the account's live desktop sessions (at most one: a new one ends the older).
    QList<QString> live_desktop_digests(qint64 account_id) const;

private:
    QString create(qint64 account_id, Kind kind, qint64 lifetime_seconds);
    const Database &m_db;
    const Clock m_now;
};

} // namespace lintor::server

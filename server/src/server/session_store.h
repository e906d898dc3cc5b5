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

    QString issue_grant(qint64 account_id, qint64 lifetime_seconds);
    // Consumes the grant: the account id when it was valid, and never again.
    std::optional<qint64> redeem_grant(const QString &grant);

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

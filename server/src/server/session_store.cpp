/*
 * Issues and checks the secrets that sign an account in: one-time grants, and desktop or web
 * session tokens. The caller gets the random secret while the database keeps its digest, so later
 * checks digest what is presented and look that up. A row is live while its expiry lies after the
 * store's clock and, for sessions, while ended is 0. Redeeming a grant and replacing a desktop
 * session each combine reads with writes, so each runs in one transaction.
 */
#include "server/session_store.h"

#include "common/desktop_nonce.h"
#include "common/protocol.h"
#include "server/credentials.h"

namespace lintor::server {
namespace {

constexpr qint64 DESKTOP_LIFETIME = 180LL * 24 * 3600;
constexpr qint64 WEB_LIFETIME = 14LL * 24 * 3600;

// These texts are stored in the kind column, and several queries below spell 'desktop' out, so a
// new spelling has to change in both places.
const char *kind_name(SessionStore::Kind kind) {
    return kind == SessionStore::Kind::Desktop ? "desktop" : "web";
}

} // namespace

// The database is held by reference and must outlive the store.
SessionStore::SessionStore(const Database &db, Clock clock)
    : m_db(db), m_now(system_clock_unless(std::move(clock))) {}

QString SessionStore::issue_grant(qint64 account_id, qint64 lifetime_seconds, const QString &nonce_digest) {
    const QString grant = Credentials::random_token();
    // Expired grants are swept on each issue. The bound mirrors redeem_grant: a grant expiring
    // exactly now is already dead.
    m_db.prepare("DELETE FROM grants WHERE expires_at <= ?1").bind(1, m_now()).run();
    Statement insert = m_db.prepare(
        "INSERT INTO grants (digest, account_id, expires_at, nonce_digest) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, Credentials::digest(grant)).bind(2, account_id).bind(3, m_now() + lifetime_seconds);
    // NULL marks an unbound grant. An empty text would count as bound, since redeem_grant tests
    // for NULL alone.
    if (nonce_digest.isEmpty())
        insert.bind_null(4);
    else
        insert.bind(4, nonce_digest);
    insert.run();
    return grant;
}

std::optional<qint64> SessionStore::redeem_grant(const QString &grant, const QString &nonce_secret) {
    if (grant.isEmpty())
        return std::nullopt;
    Database::Transaction transaction(m_db);
    const QString digest = Credentials::digest(grant);
    std::optional<qint64> account;
    {
        Statement query =
            m_db.prepare("SELECT account_id, nonce_digest FROM grants WHERE digest = ?1 AND expires_at > ?2");
        query.bind(1, digest).bind(2, m_now());
        if (query.next()) {
            // Returning here skips both the delete and the commit, so the grant can still be
            // redeemed with the right secret. For an unbound grant, nonce_secret is ignored.
            if (!query.is_null(1) && !Credentials::equal(DesktopNonce::digest_of(nonce_secret).toLatin1(),
                                                         query.text(1).toLatin1()))
                return std::nullopt;
            account = query.integer(0);
        }
    }
    // Also reached when no live row was found: an expired grant's row is removed, and the result
    // stays empty.
    m_db.prepare("DELETE FROM grants WHERE digest = ?1").bind(1, digest).run();
    transaction.commit();
    return account;
}

SessionStore::Replaced SessionStore::create_desktop_session(qint64 account_id) {
    Database::Transaction transaction(m_db);
    Replaced result;
    {
        // Read before the update below, after which no row would match ended = 0.
        Statement live = m_db.prepare(
            "SELECT token_digest FROM sessions WHERE account_id = ?1 AND kind = 'desktop' AND ended = 0");
        live.bind(1, account_id);
        while (live.next())
            result.ended_digests.append(live.text(0));
    }
    m_db.prepare("UPDATE sessions SET ended = 1 WHERE account_id = ?1 AND kind = 'desktop'")
        .bind(1, account_id)
        .run();
    // The insert has to follow the update, which would otherwise end the new session too.
    result.token = create(account_id, Kind::Desktop, DESKTOP_LIFETIME);
    transaction.commit();
    return result;
}

QString SessionStore::create_web_session(qint64 account_id) {
    return create(account_id, Kind::Web, WEB_LIFETIME);
}

QString SessionStore::create(qint64 account_id, Kind kind, qint64 lifetime_seconds) {
    const QString token = Credentials::random_token();
    m_db.prepare("INSERT INTO sessions (token_digest, account_id, kind, created_at, expires_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, Credentials::digest(token))
        .bind(2, account_id)
        .bind(3, QString::fromLatin1(kind_name(kind)))
        .bind(4, utc_now_iso())
        .bind(5, m_now() + lifetime_seconds)
        .run();
    return token;
}

std::optional<qint64> SessionStore::account_for(const QString &token, Kind kind) const {
    if (token.isEmpty())
        return std::nullopt;
    // The kind is part of the lookup, so a web token never passes as a desktop one.
    Statement query = m_db.prepare("SELECT account_id FROM sessions WHERE token_digest = ?1 AND kind = ?2 "
                                   "AND ended = 0 AND expires_at > ?3");
    query.bind(1, Credentials::digest(token)).bind(2, QString::fromLatin1(kind_name(kind))).bind(3, m_now());
    if (!query.next())
        return std::nullopt;
    return query.integer(0);
}

bool SessionStore::end(const QString &token, Kind kind) {
    if (token.isEmpty())
        return false;
    // The ended = 0 condition makes a second call change no row and return false.
    m_db.prepare("UPDATE sessions SET ended = 1 WHERE token_digest = ?1 AND kind = ?2 AND ended = 0")
        .bind(1, Credentials::digest(token))
        .bind(2, QString::fromLatin1(kind_name(kind)))
        .run();
    return m_db.changes() > 0;
}

// Expects the stored digest, not the token, and accepts either kind of session.
bool SessionStore::is_live_digest(const QString &digest) const {
    Statement query =
        m_db.prepare("SELECT 1 FROM sessions WHERE token_digest = ?1 AND ended = 0 AND expires_at > ?2");
    query.bind(1, digest).bind(2, m_now());
    return query.next();
}

QList<QString> SessionStore::live_desktop_digests(qint64 account_id) const {
    Statement query =
        m_db.prepare("SELECT token_digest FROM sessions WHERE account_id = ?1 AND kind = 'desktop' "
                     "AND ended = 0 AND expires_at > ?2");
    query.bind(1, account_id).bind(2, m_now());
    QList<QString> digests;
    while (query.next())
        digests.append(query.text(0));
    return digests;
}

} // namespace lintor::server

/*
 * Issues signed form tokens and decides whether a POST may pass. new_token() and use_up() both
 * rely on signature(), so a token verifies only with the cookie, session and key it was made with.
 * check() looks at the browser's headers first and the token last. Used tokens are remembered in
 * m_used, and m_floor_ms moves up whenever that memory has to be cut short.
 */
#include "server/form_guard.h"

#include "server/credentials.h"
#include "server/request_util.h"

#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace lintor::server {
namespace {

constexpr int MIN_COOKIE_CHARS = 32;
constexpr qint64 TOKEN_LIFETIME_MS = 24 * 3600 * 1000;
constexpr int NONCE_BYTES = 16;
constexpr int STAMP_BYTES = 8 + NONCE_BYTES; // the time it was made, big-endian, then the nonce
constexpr size_t MAX_USED_TOKENS = 100'000;

QByteArray encode(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray stored_key(const Database &db) {
    // INSERT OR IGNORE: a second process on the same data folder keeps the first one's key.
    db.prepare("INSERT OR IGNORE INTO server_keys (name, value) VALUES ('form', ?1)")
        .bind(1, Credentials::random_token(32))
        .run();
    // Read back even after the insert: if a row was already there, the new random value was
    // dropped and the stored one counts.
    Statement query = db.prepare("SELECT value FROM server_keys WHERE name = 'form'");
    if (!query.next())
        throw DatabaseError("form key missing");
    return query.text(0).toLatin1();
}

} // namespace

// Members are initialised in the order the class declares them: m_clock has to come before
// m_started_ms, which calls it, and m_floor_ms after both.
FormGuard::FormGuard(const Database &db, std::function<qint64()> clock)
    : m_key(stored_key(db)), m_clock(std::move(clock)), m_started_ms(m_clock()), m_floor_ms(m_started_ms) {}

QString FormGuard::new_cookie() {
    return Credentials::random_token();
}

QByteArray FormGuard::signature(const QString &cookie, const QString &session,
                                const QByteArray &stamp) const {
    // The NULs keep the parts apart: without them cookie "ab" with session "c" would sign the same
    // as "a" with "bc".
    const QByteArray message = cookie.toUtf8() + '\0' + session.toUtf8() + '\0' + stamp;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), m_key.constData(), int(m_key.size()),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), out,
              &length))
        throw std::runtime_error("form token signing failed");
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

QString FormGuard::new_token(const QString &cookie, const QString &session) const {
    QByteArray stamp(8, Qt::Uninitialized);
    qToBigEndian<qint64>(m_clock(), stamp.data());
    stamp += QByteArray::fromBase64(Credentials::random_token(NONCE_BYTES).toLatin1(),
                                    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The 8 bytes of time, 16 of nonce and 32 of HMAC make 56 bytes, or 75 characters once
    // encoded.
    return QString::fromLatin1(encode(stamp + signature(cookie, session, stamp)));
}

bool FormGuard::use_up(const QString &cookie, const QString &session, const QString &sent_token) {
    const QByteArray raw = QByteArray::fromBase64(sent_token.toLatin1(), QByteArray::Base64UrlEncoding |
                                                                             QByteArray::OmitTrailingEquals);
    if (raw.size() <= STAMP_BYTES)
        return false;
    const QByteArray stamp = raw.left(STAMP_BYTES);
    // Checked before the time is read: until the signature matches, the stamp is just something
    // the peer sent.
    if (!Credentials::equal(raw.mid(STAMP_BYTES), signature(cookie, session, stamp)))
        return false;
    const qint64 made = qFromBigEndian<qint64>(stamp.constData());
    const qint64 now = m_clock();
    // Tokens of an earlier run are not known to be unused; those made "later" than now are forged
    // or from a clock that was turned back, and either way older than a day once it is right.
    if (made < m_floor_ms || made < now - TOKEN_LIFETIME_MS || made > now)
        return false;
    // A pair already in the set means the token was used before, and emplace() reports that by
    // inserting nothing.
    if (!m_used.emplace(made, stamp.mid(8)).second)
        return false;
    // Expired tokens fail the age test above, so their nonces need no remembering.
    while (!m_used.empty() && m_used.begin()->first < now - TOKEN_LIFETIME_MS)
        m_used.erase(m_used.begin());
    // A dropped nonce could be used again, so the floor rises with it: dropping one made at 5000
    // sets the floor to 5001, which refuses all tokens made at 5000 or earlier, used or not.
    while (m_used.size() > MAX_USED_TOKENS) {
        m_floor_ms = std::max(m_floor_ms, m_used.begin()->first + 1);
        m_used.erase(m_used.begin());
    }
    return true;
}

bool FormGuard::is_own_origin(const QByteArray &host, const QByteArray &origin) {
    return !host.isEmpty() && (origin == "http://" + host || origin == "https://" + host);
}

FormGuard::Verdict FormGuard::check(const QHttpServerRequest &request, const QString &cookie,
                                    const QString &session, const QString &sent_token) {
    const QByteArray fetch_site = RequestUtil::header(request, "Sec-Fetch-Site").trimmed().toLower();
    if (!fetch_site.isEmpty() && fetch_site != "same-origin" && fetch_site != "none")
        return Verdict::OtherSite;
    const QByteArray origin = RequestUtil::header(request, "Origin").trimmed();
    if (!origin.isEmpty() && origin != "null" && !is_own_origin(RequestUtil::header(request, "Host"), origin))
        return Verdict::OtherSite;
    // Comes last because use_up() spends the token: a request refused for its origin or a short
    // cookie leaves it unused.
    if (cookie.size() < MIN_COOKIE_CHARS || !use_up(cookie, session, sent_token))
        return Verdict::BadToken;
    return Verdict::Accepted;
}

} // namespace lintor::server

/*
 * Decides whether a form submission came from the server's own pages. Two browser headers are
 * checked first, then a token that must be the HMAC of the visitor's cookie under a key kept in
 * the database. Because the token can be recomputed from the cookie, no issued tokens are stored.
 */
#include "server/form_guard.h"

#include "server/credentials.h"
#include "server/request_util.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace lintor::server {
namespace {

// New cookies are longer than this: 32 random bytes make 43 base64 characters.
constexpr int MIN_COOKIE_CHARS = 32;

QByteArray stored_key(const Database &db) {
    // INSERT OR IGNORE: a second process on the same data folder keeps the first one's key.
    db.prepare("INSERT OR IGNORE INTO server_keys (name, value) VALUES ('form', ?1)")
        .bind(1, Credentials::random_token(32))
        .run();
    // Reading the row back yields the key actually stored, so processes sharing the database
    // accept each other's tokens.
    Statement query = db.prepare("SELECT value FROM server_keys WHERE name = 'form'");
    if (!query.next())
        throw DatabaseError("form key missing");
    return query.text(0).toLatin1();
}

} // namespace

FormGuard::FormGuard(const Database &db) : m_key(stored_key(db)) {}

QString FormGuard::new_cookie() {
    return Credentials::random_token();
}

QString FormGuard::token_for(const QString &cookie) const {
    const QByteArray message = cookie.toUtf8();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), m_key.constData(), int(m_key.size()),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), out,
              &length))
        throw std::runtime_error("form token signing failed");
    // The URL-safe alphabet without padding lets the token sit in a form field or address without
    // escaping.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(length))
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool FormGuard::is_own_origin(const QHttpServerRequest &request, const QByteArray &origin) {
    const QByteArray host = RequestUtil::header(request, "Host");
    return !host.isEmpty() && (origin == "http://" + host || origin == "https://" + host);
}

FormGuard::Verdict FormGuard::check(const QHttpServerRequest &request, const QString &cookie,
                                    const QString &sent_token) const {
    const QByteArray fetch_site = RequestUtil::header(request, "Sec-Fetch-Site").trimmed().toLower();
    // A missing header passes on to the next checks, but "same-site" is refused along with
    // "cross-site", so a sibling subdomain is treated as another site.
    if (!fetch_site.isEmpty() && fetch_site != "same-origin" && fetch_site != "none")
        return Verdict::OtherSite;
    const QByteArray origin = RequestUtil::header(request, "Origin").trimmed();
    // A missing or "null" origin proves nothing either way and leaves the decision to the token.
    if (!origin.isEmpty() && origin != "null" && !is_own_origin(request, origin))
        return Verdict::OtherSite;
    // The length test comes first, so an absent or very short cookie fails even if the token sent
    // with it matches.
    if (cookie.size() < MIN_COOKIE_CHARS ||
        !Credentials::equal(sent_token.toUtf8(), token_for(cookie).toUtf8()))
        return Verdict::BadToken;
    return Verdict::Accepted;
}

} // namespace lintor::server

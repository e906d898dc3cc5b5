/*
 * Signs upload and download URLs and checks them again when they come back. Both directions build
 * the same text from the request and the URL's fields and run it through HMAC-SHA256 with a key
 * kept in the database, so no grant has to be stored. Changing the field order or format on one
 * side only would make every URL fail. A valid check yields the claims, whose expiry and session
 * are left for the caller to judge.
 */
#include "server/object_grants.h"

#include "server/credentials.h"

#include <QList>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace lintor::server {
namespace {

// Without padding, the 32 bytes of a SHA-256 HMAC become 43 URL-ready characters, the length
// `verify` expects.
constexpr auto BASE64URL = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray stored_key(const Database &db) {
    // INSERT OR IGNORE: a second process on the same data folder keeps the first one's key.
    db.prepare("INSERT OR IGNORE INTO server_keys (name, value) VALUES ('attachments', ?1)")
        .bind(1, Credentials::random_token(32))
        .run();
    // The key is read back rather than taken from the insert, since the random value above is
    // dropped when a row already exists.
    Statement query = db.prepare("SELECT value FROM server_keys WHERE name = 'attachments'");
    if (!query.next())
        throw DatabaseError("attachment key missing");
    return query.text(0).toLatin1();
}

QByteArray payload(const QByteArray &method, const QByteArray &path, const QByteArray &account,
                   const QByteArray &expires, const QByteArray &session,
                   const ObjectGrants::UploadHeaders &headers) {
    // The line breaks keep neighbouring fields apart: account 12 with expiry 3 and account 1 with
    // expiry 23 would otherwise sign the same text.
    QByteArray text = method + '\n' + path + '\n' + account + '\n' + expires + '\n' + session;
    // Only uploads bind the body's type, length and MD5, so a PUT whose headers differ from the
    // granted ones fails the check.
    if (method == "PUT")
        text += '\n' + headers.content_type + '\n' + headers.content_length + '\n' + headers.content_md5;
    return text;
}

} // namespace

ObjectGrants::ObjectGrants(const Database &db, int lifetime_seconds)
    : m_key(stored_key(db)), m_lifetime_seconds(lifetime_seconds) {}

QByteArray ObjectGrants::signature(const QByteArray &message) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), m_key.constData(), int(m_key.size()),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), out,
              &length))
        throw std::runtime_error("grant signing failed");
    return QByteArray(reinterpret_cast<const char *>(out), int(length)).toBase64(BASE64URL);
}

QString ObjectGrants::session_reference(const QString &session_digest) const {
    // The prefix keeps this text distinct from any grant, which starts with its method. The URL
    // carries this keyed reference, cut to 22 characters (132 bits), instead of the session
    // digest.
    return QString::fromLatin1(signature("session\n" + session_digest.toLatin1()).left(22));
}

QString ObjectGrants::signed_url(const QByteArray &method, const QString &path, const UploadHeaders &headers,
                                 qint64 account_id, const QString &session_digest, qint64 now) const {
    const QByteArray account = QByteArray::number(account_id);
    // `now` and the lifetime are both in seconds: 1000 with a lifetime of 600 gives
    // `expires=1600`.
    const QByteArray expires = QByteArray::number(now + m_lifetime_seconds);
    const QByteArray session = session_reference(session_digest).toLatin1();
    const QByteArray sig = signature(payload(method, path.toLatin1(), account, expires, session, headers));
    // The base URL is not signed, only the path is. `arg` applies to the query text alone, so a
    // percent sign in the path is not taken for a placeholder.
    return m_base_url + path +
           QStringLiteral("?account=%1&expires=%2&session=%3&signature=%4")
               .arg(QString::fromLatin1(account), QString::fromLatin1(expires), QString::fromLatin1(session),
                    QString::fromLatin1(sig));
}

QString ObjectGrants::upload_url(const QString &path, const UploadHeaders &headers, qint64 account_id,
                                 const QString &session_digest, qint64 now) const {
    return signed_url("PUT", path, headers, account_id, session_digest, now);
}

QString ObjectGrants::download_url(const QString &path, qint64 account_id, const QString &session_digest,
                                   qint64 now) const {
    return signed_url("GET", path, {}, account_id, session_digest, now);
}

std::optional<ObjectGrants::Claims> ObjectGrants::verify(const QByteArray &method, const QByteArray &path,
                                                         const QByteArray &query,
                                                         const UploadHeaders &headers) const {
    // Exactly the four fields, in the order they are written, each in its own alphabet: no
    // second reading of a query can differ from the one that was signed.
    static const QRegularExpression pattern(
        QStringLiteral("^account=([1-9][0-9]{0,17})&expires=([1-9][0-9]{0,11})&session=([A-Za-z0-9_-]{22})"
                       "&signature=([A-Za-z0-9_-]{43})$"));
    // Leading zeros are refused, so a number has one spelling. At most 18 digits for the account
    // and 12 for the expiry fit a 64-bit integer, so the conversions below cannot overflow.
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(query));
    if (!match.hasMatch())
        return std::nullopt;
    const QByteArray account = match.captured(1).toLatin1();
    const QByteArray expires = match.captured(2).toLatin1();
    const QByteArray session = match.captured(3).toLatin1();
    const QByteArray sent = match.captured(4).toLatin1();
    // The signature is computed afresh from the actual method, path and headers, so a GET grant
    // cannot serve a PUT or another path.
    if (!Credentials::equal(sent, signature(payload(method, path, account, expires, session, headers))))
        return std::nullopt;
    return Claims{account.toLongLong(), QString::fromLatin1(session), expires.toLongLong()};
}

} // namespace lintor::server

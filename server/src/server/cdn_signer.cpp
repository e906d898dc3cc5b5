/*
 * Makes and checks expiring signatures for paths, using one key that is stored in the database and
 * loaded at construction. Issuing and checking both go through the same HMAC routine, so the check
 * recomputes the signature from the path and the claimed expiry and needs no record of issued
 * addresses.
 */
#include "server/cdn_signer.h"

#include "server/credentials.h"

#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace lintor::server {
namespace {

QByteArray stored_key(const Database &db) {
    // INSERT OR IGNORE: a second process on the same data folder keeps the first one's key, so
    // addresses stay valid across restarts.
    db.prepare("INSERT OR IGNORE INTO server_keys (name, value) VALUES ('cdn', ?1)")
        .bind(1, Credentials::random_token(32))
        .run();
    // The value is read back because the insert does nothing when a key already exists, in which
    // case the fresh token is discarded.
    Statement query = db.prepare("SELECT value FROM server_keys WHERE name = 'cdn'");
    if (!query.next())
        throw DatabaseError("cdn key missing");
    return query.text(0).toLatin1();
}

} // namespace

CdnSigner::CdnSigner(const Database &db, qint64 lifetime_seconds)
    : m_key(stored_key(db)), m_lifetime(lifetime_seconds) {}

QString CdnSigner::signature(const QString &path, qint64 expiry) const {
    // The newline keeps path and number apart; without it "a1" with 2 and "a" with 12 would sign
    // the same text.
    const QByteArray message = path.toUtf8() + '\n' + QByteArray::number(expiry);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), m_key.constData(), int(m_key.size()),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), out,
              &length))
        throw std::runtime_error("cdn signing failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex());
}

QString CdnSigner::query_for(const QString &path, qint64 now) const {
    qint64 expiry = now + m_lifetime;
    if (m_lifetime > 0) {
        // With a lifetime of 600 and now 1000, the step is 300 and 1600 becomes (5 + 1) * 300 =
        // 1800. An exact multiple also moves up a step. The minimum of 1 prevents division by zero
        // for a lifetime of 1.
        const qint64 step = std::max<qint64>(1, m_lifetime / 2);
        expiry = (expiry / step + 1) * step;
    } else {
        // A time equal to the expiry still counts as valid, so a lifetime of 0 needs the extra
        // second: now 1000 gives 999.
        expiry = now + m_lifetime - 1;
    }
    return QStringLiteral("sign=%1&t=%2").arg(signature(path, expiry)).arg(expiry);
}

CdnSigner::Verdict CdnSigner::check(const QString &path, const QString &query, qint64 now) const {
    const QUrlQuery items(query);
    const QString sign = items.queryItemValue(QStringLiteral("sign"));
    bool ok = false;
    const qint64 expiry = items.queryItemValue(QStringLiteral("t")).toLongLong(&ok);
    // The signature is settled before the time is looked at, so Expired is reported only for an
    // address that was really signed. Extra query items are refused too.
    if (!ok || sign.size() != 64 || items.queryItems().size() != 2 ||
        !Credentials::equal(sign.toLatin1(), signature(path, expiry).toLatin1()))
        return Verdict::Refused;
    return now > expiry ? Verdict::Expired : Verdict::Valid;
}

} // namespace lintor::server

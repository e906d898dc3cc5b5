/*
 * Produces and checks the server's secrets on top of OpenSSL. Passwords go through salted scrypt,
 * and the stored text carries its own cost parameters, so checking repeats the derivation with the
 * stored values instead of today's constants. Tokens, hex strings and codes all draw on one random
 * helper that throws instead of returning weak bytes.
 */
#include "server/credentials.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace lintor::server {
namespace {

// scrypt at N=2^14, r=8, p=1 costs about 16 MiB and a few tens of milliseconds per check.
constexpr quint64 SCRYPT_N = 16384;
constexpr quint64 SCRYPT_R = 8;
constexpr quint64 SCRYPT_P = 1;
constexpr int HASH_BYTES = 32;
// Upper limit for the cost read from a stored hash, 64 times the one used for new hashes.
constexpr quint64 MAX_SCRYPT_N = 1 << 20;

QByteArray random_bytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    // The buffer starts uninitialized, so it must not be returned unless the generator reports
    // success.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("secure random generator unavailable");
    return bytes;
}

QByteArray scrypt(const QByteArray &password, const QByteArray &salt, quint64 n, quint64 r, quint64 p) {
    QByteArray out(HASH_BYTES, Qt::Uninitialized);
    // OpenSSL refuses to run above this limit. For the default costs it is 16777216 + 1024 +
    // 1048576 = 17826816 bytes: the working memory scrypt needs plus 1 MiB of slack.
    const quint64 max_memory = 128 * r * n + 128 * r * p + (1 << 20);
    // Failure is reported as an empty array, which each caller has to treat as no hash.
    if (EVP_PBE_scrypt(password.constData(), size_t(password.size()),
                       reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size()), n, r,
                       p, max_memory, reinterpret_cast<unsigned char *>(out.data()), size_t(out.size())) != 1)
        return {};
    return out;
}

} // namespace

QString Credentials::hash_password(const QString &password) {
    const QByteArray salt = random_bytes(16);
    const QByteArray hash = scrypt(password.toUtf8(), salt, SCRYPT_N, SCRYPT_R, SCRYPT_P);
    if (hash.isEmpty())
        throw std::runtime_error("password hashing failed");
    return QStringLiteral("scrypt$%1$%2$%3$%4$%5")
        .arg(SCRYPT_N)
        .arg(SCRYPT_R)
        .arg(SCRYPT_P)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

bool Credentials::verify_password(const QString &password, const QString &stored) {
    // Six fields are expected: the scheme name, three costs, salt and hash. Changing the written
    // format means changing this parser as well.
    const QStringList parts = stored.split(QChar('$'));
    if (parts.size() != 6 || parts[0] != QLatin1String("scrypt"))
        return false;
    bool ok_n = false, ok_r = false, ok_p = false;
    const quint64 n = parts[1].toULongLong(&ok_n);
    const quint64 r = parts[2].toULongLong(&ok_r);
    const quint64 p = parts[3].toULongLong(&ok_p);
    // The costs are bounded before any derivation starts, because they decide how much memory and
    // time it takes.
    if (!ok_n || !ok_r || !ok_p || n < 2 || n > MAX_SCRYPT_N || r == 0 || r > 32 || p == 0 || p > 16)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[4].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[5].toLatin1());
    if (salt.isEmpty() || expected.size() != HASH_BYTES)
        return false;
    // If the derivation fails, its empty result compares as unequal and the password is rejected.
    return equal(scrypt(password.toUtf8(), salt, n, r, p), expected);
}

QString Credentials::random_token(int bytes) {
    return QString::fromLatin1(
        random_bytes(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString Credentials::random_hex(int digits) {
    // Each byte gives two digits, so an odd count rounds up and is cut: 5 digits take 3 bytes,
    // giving 6 digits, of which 5 are kept.
    return QString::fromLatin1(random_bytes((digits + 1) / 2).toHex()).left(digits);
}

QString Credentials::random_code(int length) {
    static const char ALPHABET[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    constexpr int SIZE = int(sizeof(ALPHABET) - 1); // 32: a byte maps onto it without bias
    const QByteArray bytes = random_bytes(length);
    QString code;
    // The cast to unsigned matters where char is signed, since a negative remainder would index
    // before the alphabet. Of the 256 byte values, exactly 8 land on each character.
    for (char byte : bytes)
        code += QChar(ALPHABET[static_cast<unsigned char>(byte) % SIZE]);
    return code;
}

QString Credentials::digest(const QString &secret) {
    const QByteArray utf8 = secret.toUtf8();
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(utf8.constData()), size_t(utf8.size()), out);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof(out)).toHex());
}

// Two empty values are deliberately unequal, so a missing secret cannot match another missing one.
// Lengths are compared first because CRYPTO_memcmp needs equal sizes; only the content comparison
// takes constant time.
bool Credentials::equal(const QByteArray &first, const QByteArray &second) {
    return first.size() == second.size() && !first.isEmpty() &&
           CRYPTO_memcmp(first.constData(), second.constData(), size_t(first.size())) == 0;
}

} // namespace lintor::server

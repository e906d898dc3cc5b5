#pragma once

#include <QByteArray>
#include <QString>

namespace lintor::server {

// Secrets of the server: password hashes, random tokens and the digests under which tokens are
// stored. A token is handed out once and only its digest is kept, so a copy of the data folder
// lets nobody sign in.
class Credentials {
public:
    // "scrypt$N$r$p$salt$hash" with a fresh 16-byte salt (hex fields).
    static QString hash_password(const QString &password);
    // Constant-time comparison against a stored hash; false for any malformed stored value.
    static bool verify_password(const QString &password, const QString &stored);

    // `bytes` bytes from OpenSSL's secure generator as URL-safe base64 without padding.
    static QString random_token(int bytes = 32);
    // `digits` lower-case hexadecimal digits from the secure generator.
    static QString random_hex(int digits);
    // Upper-case letters and digits without the easily confused ones, for typing by hand.
    static QString random_code(int length);

    // Hex SHA-256 of the UTF-8 text: the stored form of tokens, grants and invitation codes.
    static QString digest(const QString &secret);
    static bool equal(const QByteArray &first, const QByteArray &second);
};

} // namespace lintor::server

/*
 * Wraps OpenSSL's random generator and Qt's SHA-256 as byte and hex helpers.
 */
#include "reactions/secure_random.h"

#include <QCryptographicHash>

#include <openssl/rand.h>

#include <stdexcept>

namespace lintor {

QByteArray secure_random_bytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    // The buffer starts uninitialized, so a failed fill must throw rather than return it.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("Secure random source failed");
    return bytes;
}

QString secure_random_hex(int count) {
    // Rounded up for odd counts: 5 takes 3 bytes, giving 6 digits cut to 5.
    return QString::fromLatin1(secure_random_bytes((count + 1) / 2).toHex()).left(count);
}

QString sha256_hex(const QByteArray &data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace lintor

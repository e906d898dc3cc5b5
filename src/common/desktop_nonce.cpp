/*
 * Makes a random 32-byte secret with its SHA-256 digest, and recomputes that digest from a
 * secret's text. Both texts are 43 characters of unpadded base64url, so one form check serves
 * both; the hash covers the decoded bytes, not the text.
 */
#include "common/desktop_nonce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace lintor {
namespace {

constexpr int SECRET_BYTES = 32;
// 256 bits at 6 per character fill 42 characters and leave 4 bits for a 43rd.
constexpr int ENCODED_CHARS = 43; // of 32 bytes in base64url without padding
constexpr auto BASE64URL = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

bool is_base64url(const QString &text) {
    if (text.size() != ENCODED_CHARS)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
              u == '_'))
            return false;
    }
    return true;
}

QString digest_of_bytes(const QByteArray &bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64(BASE64URL));
}

} // namespace

DesktopNonce DesktopNonce::generate() {
    std::array<quint32, SECRET_BYTES / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), SECRET_BYTES);
    return {QString::fromLatin1(bytes.toBase64(BASE64URL)), digest_of_bytes(bytes)};
}

QString DesktopNonce::digest_of(const QString &secret) {
    // The form is checked before decoding because fromBase64 by default skips characters outside
    // the alphabet instead of failing.
    if (!is_base64url(secret))
        return {};
    const QByteArray bytes = QByteArray::fromBase64(secret.toLatin1(), BASE64URL);
    return bytes.size() == SECRET_BYTES ? digest_of_bytes(bytes) : QString();
}

bool DesktopNonce::is_digest(const QString &text) {
    return is_base64url(text);
}

} // namespace lintor

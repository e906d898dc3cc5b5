#include "reactions/keyring_cache_key.h"

#include "reactions/reaction_cache.h"
#include "reactions/secure_random.h"
#include "store/secret_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lintor {

namespace {

constexpr qsizetype KEY_BYTES = 32;

QString key_file_path(const QString &root) {
    return QDir(root).filePath(QStringLiteral(".dev-cache-key"));
}

// Strict Base64 of exactly one key; empty for anything else.
QByteArray decode_key(const QString &text) {
    const QByteArray ascii = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding tells a canonical text from one with missing padding or stray bits.
    if (!decoded || decoded.decoded.size() != KEY_BYTES || decoded.decoded.toBase64() != ascii)
        return {};
    return decoded.decoded;
}

} // namespace

KeyringCacheKey::KeyringCacheKey(SecretBackend &keyring, QString root, QObject *parent)
    : QObject(parent), m_keyring(keyring), m_root(QFileInfo(root).absoluteFilePath()),
      m_entry(cache_key_entry(m_root)) {}

bool KeyringCacheKey::used_on_this_system() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return false;
#else
    return true;
#endif
}

void KeyringCacheKey::start() {
    await_cache_key(m_root);
    m_keyring.read(m_entry, this, [this](const SecretBackend::ReadResult &stored) {
        on_read(stored.ok, stored.value.value_or(QString()));
    });
}

void KeyringCacheKey::on_read(bool ok, const QString &stored) {
    if (!ok) {
        use_file();
        return;
    }
    if (const QByteArray key = decode_key(stored); !key.isEmpty()) {
        // A key file left from a session without keyring protects nothing the keyring's key can
        // read; what it encrypted is fetched again.
        QFile::remove(key_file_path(m_root));
        provide_cache_key(m_root, key);
        emit ready(true);
        return;
    }
    const QByteArray from_file = file_key();
    keep_in_keyring(from_file.isEmpty() ? secure_random_bytes(KEY_BYTES) : from_file, !from_file.isEmpty());
}

void KeyringCacheKey::keep_in_keyring(const QByteArray &key, bool from_file) {
    m_keyring.write(m_entry, QString::fromLatin1(key.toBase64()), this, [this, key, from_file](bool stored) {
        if (!stored) {
            use_file();
            return;
        }
        if (from_file)
            QFile::remove(key_file_path(m_root));
        provide_cache_key(m_root, key);
        emit ready(true);
    });
}

void KeyringCacheKey::use_file() {
    release_cache_key(m_root);
    emit ready(false);
}

// The development key file's key when it holds exactly one (a regular file, not a link).
QByteArray KeyringCacheKey::file_key() const {
    const QFileInfo info(key_file_path(m_root));
    if (!info.isFile() || info.isSymLink() || info.size() != KEY_BYTES)
        return {};
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = file.read(KEY_BYTES + 1);
    return key.size() == KEY_BYTES ? key : QByteArray();
}

} // namespace lintor

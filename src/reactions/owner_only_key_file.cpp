/*
 * Loads the 32-byte cache key of a folder and creates it on first use. The folder is made
 * owner-only first, then the key file is read; if it is missing, random bytes are installed
 * without replacing an existing file and the file is read again. The result therefore comes from
 * the disk and not from the bytes just generated. Failures found here leave as std::runtime_error.
 */
#include "reactions/owner_only_key_file.h"

#include "common/atomic_file.h"
#include "common/secret_file.h"

#include "reactions/secure_random.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace lintor {

namespace {

constexpr int KEY_BYTES = 32;

// lstat looks at the path itself, so a symbolic link is refused before mkpath and chmod, which
// would follow it to another folder. The chmod also runs on a folder that already existed and
// narrows looser permissions.
void prepare_root(const QString &root) {
    const QByteArray native = QFile::encodeName(root);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        throw std::runtime_error("Unsafe macOS cache directory");
    if (!QDir().mkpath(root))
        throw std::runtime_error("Unable to create macOS cache directory");
    if (::chmod(native.constData(), 0700) != 0)
        throw std::runtime_error("Unable to protect macOS cache directory");
}

void write_new_key(const QString &key_path) {
    // Whoever installs a key first owns it: a second start racing this one reads that key.
    AtomicWriteOptions options;
    options.keep_existing = true;
    options.durability = AtomicWriteOptions::Durability::name;
    const WriteResult result = write_file_atomically(key_path, secure_random_bytes(KEY_BYTES), options);
    // target_exists counts as success: another process installed its key first, and the caller's
    // second read picks that one up.
    if (!result.ok() && result.failure != WriteFailure::target_exists)
        throw std::runtime_error("Unable to install macOS cache key");
}

} // namespace

QByteArray OwnerOnlyKeyFile::load_or_create(const QString &root, const QString &) {
    prepare_root(root);
    const QDir dir(root);
    const QString key_path = dir.filePath(QStringLiteral(".local-cache-key"));
    SecretFileContent content = read_secret_file(key_path, KEY_BYTES);
    if (content == SecretFileContent(SecretFileRefusal::Missing)) {
        write_new_key(key_path);
        content = read_secret_file(key_path, KEY_BYTES);
    }
    if (const auto *key = std::get_if<QByteArray>(&content)) {
        // The read limit only caps the length; this test demands exactly 32 bytes, so a truncated
        // key is refused too.
        if (key->size() != KEY_BYTES)
            throw std::runtime_error("Invalid macOS cache key; refusing to rotate");
        return *key;
    }
    switch (std::get<SecretFileRefusal>(content)) {
    case SecretFileRefusal::TooLarge:
        throw std::runtime_error("Invalid macOS cache key; refusing to rotate");
    case SecretFileRefusal::Unsafe:
    case SecretFileRefusal::NotOurs:
        throw std::runtime_error("Unsafe macOS cache key");
    case SecretFileRefusal::Unprotected:
        throw std::runtime_error("Unable to protect macOS cache key");
    case SecretFileRefusal::Missing:
    case SecretFileRefusal::Unreadable:
        break;
    }
    throw std::runtime_error("Unable to read macOS cache key");
}

} // namespace lintor

#include "reactions/dev_cache_key_file.h"

#include "common/atomic_file.h"
#include "common/secret_file.h"

#include "reactions/secure_random.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <variant>

namespace lintor {

namespace {

constexpr int KEY_BYTES = 32;

// A key of the right length, or nothing when a new key may take the file's place (there is none,
// or it has the wrong length); any other refusal throws.
std::optional<QByteArray> usable_key(const SecretFileContent &content) {
    if (const auto *key = std::get_if<QByteArray>(&content))
        return key->size() == KEY_BYTES ? std::optional(*key) : std::nullopt;
    switch (std::get<SecretFileRefusal>(content)) {
    case SecretFileRefusal::Missing:
    case SecretFileRefusal::TooLarge:
        return std::nullopt;
    case SecretFileRefusal::Unsafe:
    case SecretFileRefusal::NotOurs:
        throw std::runtime_error("Unsafe development cache key");
    case SecretFileRefusal::Unprotected:
        throw std::runtime_error("Unable to protect development cache key");
    case SecretFileRefusal::Unreadable:
        break;
    }
    throw std::runtime_error("Unable to read development cache key");
}

} // namespace

QByteArray DevCacheKeyFile::load_or_create(const QString &root, const QString &) {
    const QDir dir(root);
    const QString path = dir.filePath(QStringLiteral(".dev-cache-key"));
    const SecretFileContent content = read_secret_file(path, KEY_BYTES);
    if (const std::optional<QByteArray> key = usable_key(content))
        return *key;

    AtomicWriteOptions options;
    options.durability = AtomicWriteOptions::Durability::name;
    // Without a key file nothing is replaced: when two processes start together, the first one's
    // key is the key of both. A key of the wrong length is replaced.
    const bool missing = content == SecretFileContent(SecretFileRefusal::Missing);
    options.keep_existing = missing;
    const WriteResult written = write_file_atomically(path, secure_random_bytes(KEY_BYTES), options);
    if (!written.ok() && written.failure != WriteFailure::target_exists)
        throw std::runtime_error(missing ? "Unable to install development cache key"
                                         : "Unable to replace development cache key");
    const std::optional<QByteArray> key = usable_key(read_secret_file(path, KEY_BYTES));
    if (!key)
        throw std::runtime_error("Invalid cache key");
    return *key;
}

} // namespace lintor

#include "reactions/dev_cache_key_file.h"

#include "common/file_descriptor.h"
#include "common/secret_file.h"
#include "reactions/temporary_name.h"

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

void write_all(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::runtime_error("Unable to write development cache key");
        done += written;
    }
}

// A fresh key, complete and on disk under `temporary`.
void write_temporary_key(const char *temporary) {
    FileDescriptor fd(::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw std::runtime_error("Unable to create development cache key");
    write_all(fd.get(), secure_random_bytes(KEY_BYTES));
    if (::fsync(fd.get()) != 0)
        throw std::runtime_error("Unable to write development cache key");
}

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

    const QByteArray native = QFile::encodeName(path);
    const TemporaryName temporary(
        QFile::encodeName(dir.filePath(QStringLiteral(".dev-cache-key.%1.tmp").arg(secure_random_hex(16)))));
    write_temporary_key(temporary.get());
    if (content == SecretFileContent(SecretFileRefusal::Missing)) {
        // link() never replaces a name: when two processes start together, the first one's key
        // is the key of both.
        if (::link(temporary.get(), native.constData()) != 0 && errno != EEXIST)
            throw std::runtime_error("Unable to install development cache key");
    } else if (::rename(temporary.get(), native.constData()) != 0) {
        throw std::runtime_error("Unable to replace development cache key");
    }
    const std::optional<QByteArray> key = usable_key(read_secret_file(path, KEY_BYTES));
    if (!key)
        throw std::runtime_error("Invalid cache key");
    return *key;
}

} // namespace lintor

#include "reactions/dev_cache_key_file.h"

#include "common/atomic_file.h"
#include "reactions/file_descriptor.h"

#include "reactions/secure_random.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace lintor {

namespace {

constexpr int KEY_BYTES = 32;

// The key file's bytes, at most one more than a key; absent when there is no key file.
std::optional<QByteArray> read_key_file(const char *path) {
    FileDescriptor fd(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw std::runtime_error(errno == ELOOP ? "Unsafe development cache key"
                                                : "Unable to open development cache key");
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw std::runtime_error("Unsafe development cache key");
    ::fchmod(fd.get(), 0600);
    QByteArray key(KEY_BYTES + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(fd.get(), key.data() + got, size_t(key.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("Unable to read development cache key");
        if (n == 0)
            break;
        got += n;
    }
    key.truncate(got);
    return key;
}

} // namespace

QByteArray DevCacheKeyFile::load_or_create(const QString &root, const QString &) {
    const QDir dir(root);
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral(".dev-cache-key")));
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        throw std::runtime_error("Unsafe development cache key");

    std::optional<QByteArray> key = read_key_file(path.constData());
    if (key && key->size() == KEY_BYTES)
        return *key;

    AtomicWriteOptions options;
    options.durability = AtomicWriteOptions::Durability::name;
    // Without a key file nothing is replaced: when two processes start together, the first one's
    // key is the key of both. A key of the wrong length is replaced.
    options.keep_existing = !key.has_value();
    const WriteResult written =
        write_file_atomically(QFile::decodeName(path), secure_random_bytes(KEY_BYTES), options);
    if (!written.ok() && written.failure != WriteFailure::target_exists)
        throw std::runtime_error(key ? "Unable to replace development cache key"
                                     : "Unable to install development cache key");
    key = read_key_file(path.constData());
    if (!key || key->size() != KEY_BYTES)
        throw std::runtime_error("Invalid cache key");
    return *key;
}

} // namespace lintor

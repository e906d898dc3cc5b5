#include "reactions/owner_only_key_file.h"

#include "common/atomic_file.h"
#include "reactions/file_descriptor.h"

#include "reactions/secure_random.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace lintor {

namespace {

constexpr int KEY_BYTES = 32;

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
    if (!result.ok() && result.failure != WriteFailure::target_exists)
        throw std::runtime_error("Unable to install macOS cache key");
}

} // namespace

QByteArray OwnerOnlyKeyFile::load_or_create(const QString &root, const QString &) {
    prepare_root(root);
    const QDir dir(root);
    const QString key_name = dir.filePath(QStringLiteral(".local-cache-key"));
    const QByteArray key_path = QFile::encodeName(key_name);

    struct stat info {};
    if (::lstat(key_path.constData(), &info) != 0) {
        if (errno != ENOENT)
            throw std::runtime_error("Unable to inspect macOS cache key");
        write_new_key(key_name);
    }

    FileDescriptor fd(::open(key_path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        throw std::runtime_error(errno == ELOOP ? "Unsafe macOS cache key"
                                                : "Unable to open macOS cache key");
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        throw std::runtime_error("Unsafe macOS cache key");
    if (::fchmod(fd.get(), 0600) != 0)
        throw std::runtime_error("Unable to protect macOS cache key");

    // One byte more than a key tells a long file from a valid one without reading all of it.
    QByteArray key(KEY_BYTES + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(fd.get(), key.data() + got, size_t(key.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("Unable to read macOS cache key");
        if (n == 0)
            break;
        got += n;
    }
    key.truncate(got);
    if (key.size() != KEY_BYTES)
        throw std::runtime_error("Invalid macOS cache key; refusing to rotate");
    return key;
}

} // namespace lintor

#include "reactions/dev_cache_key_file.h"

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
// A key file is 32 bytes; anything far larger is not ours and is not worth reading whole.
constexpr qsizetype MAX_READ = 4096;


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

QByteArray read_some(int fd, qsizetype limit) {
    QByteArray bytes;
    char buffer[512];
    while (bytes.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error("Unable to read development cache key");
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

} // namespace

QByteArray DevCacheKeyFile::load_or_create(const QString &root, const QString &) {
    const QByteArray path = QFile::encodeName(QDir(root).filePath(QStringLiteral(".dev-cache-key")));
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        throw std::runtime_error("Unsafe development cache key");

    // O_NOFOLLOW closes the gap between the check above and the open: a link planted in between
    // makes the open fail instead of writing or reading through it.
    FileDescriptor created(
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.get() >= 0) {
        const QByteArray key = secure_random_bytes(KEY_BYTES);
        try {
            write_all(created.get(), key);
        } catch (...) {
            // A half-written file would otherwise fail every later start.
            ::unlink(path.constData());
            throw;
        }
        ::fchmod(created.get(), 0600);
        return key;
    }
    if (errno != EEXIST)
        throw std::runtime_error("Unable to create development cache key");

    FileDescriptor existing(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (existing.get() < 0)
        throw std::runtime_error(errno == ELOOP ? "Unsafe development cache key"
                                                : "Unable to open development cache key");
    ::fchmod(existing.get(), 0600);
    return read_some(existing.get(), MAX_READ);
}

} // namespace lintor

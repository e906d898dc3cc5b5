/*
 * Replaces or creates a file in one step: the bytes go to a temporary name, are flushed as the
 * options ask, and then take the target's name through rename() or link(). On Unix the order is
 * open, fill, install, and a failed step hands its reason up through errno, which becomes a
 * WriteFailure. The temporary is removed after a failure only by the call that created it. On
 * other platforms QSaveFile does this work under a temporary name of its own.
 */
#include "common/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace lintor {
namespace {

// Two random 32-bit words, each padded to eight hex digits so that the length never varies: 0x1a2b
// and 0xff give ".00001a2b000000ff.tmp".
QString random_suffix() {
    quint32 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QStringLiteral(".%1%2.tmp")
        .arg(words[0], 8, 16, QLatin1Char('0'))
        .arg(words[1], 8, 16, QLatin1Char('0'));
}

#ifdef Q_OS_UNIX

// Takes the error as a value, so errno must be read before another call can change it. A code
// without a case below stays `failed`, with its number kept in system_error.
WriteResult refused(int error) {
    WriteFailure failure = WriteFailure::failed;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        failure = WriteFailure::missing_folder;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        failure = WriteFailure::not_permitted;
        break;
    case EISDIR:
        failure = WriteFailure::target_is_folder;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        failure = WriteFailure::no_space;
        break;
    default:
        break;
    }
    return {failure, error};
}

bool write_all(int fd, const QByteArray &data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.constData() + done, size_t(data.size() - done));
        // write() may take fewer bytes than it was offered, so each round goes on from `done`: if
        // 4 of 10 bytes were taken, the next call offers 6 from offset 4.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        // A return of zero sets no errno, so one is given here; otherwise the caller would report
        // a stale error, and trying again might never end.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}

// The temporary's data on disk and its descriptor closed; errno tells why not.
bool fill(int fd, const QByteArray &data, const QByteArray &target, const AtomicWriteOptions &options) {
    if (options.keep_target_mode) {
        struct stat info {};
        if (::lstat(target.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::fchmod(fd, info.st_mode & 07777) != 0)
            return false;
    }
    // The flush runs only after a complete write and before install() moves the name, so that the
    // name never points at bytes still missing from the disk.
    const bool written = write_all(fd, data) &&
                         (options.durability == AtomicWriteOptions::Durability::none || ::fsync(fd) == 0);
    // close() can overwrite errno, so the reason for a failed write or flush is kept and put back.
    // An error from close() itself counts only when everything before it succeeded.
    const int error = errno;
    // A close that fails (a network file system reporting a late write error) loses the data.
    if (::close(fd) != 0 && written)
        return false;
    errno = error;
    return written;
}

// Best effort: the file already stands under its name, so a folder that cannot be opened or
// flushed does not turn the write into a failure.
void flush_folder(const QByteArray &target) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

WriteResult install(const QByteArray &temporary, const QByteArray &target,
                    const AtomicWriteOptions &options) {
    if (options.keep_existing) {
        // For a moment the file has both names, until the unlink below drops the temporary one. If
        // link() fails, the caller removes the temporary.
        if (::link(temporary.constData(), target.constData()) != 0) {
            const int error = errno;
            if (error == EEXIST)
                return {WriteFailure::target_exists, error};
            return refused(error);
        }
        ::unlink(temporary.constData());
    } else if (::rename(temporary.constData(), target.constData()) != 0) {
        return refused(errno);
    }
    if (options.durability == AtomicWriteOptions::Durability::name)
        flush_folder(target);
    return {};
}

#endif

} // namespace

WriteResult write_file_atomically(const QString &path, const QByteArray &data,
                                  const AtomicWriteOptions &options) {
    // A clash with a random name is a leftover or a plant; another name gets past it.
    WriteResult result;
    // Other failures would meet the same obstacle under another name, so they return at once.
    // After four clashes the caller gets temporary_taken.
    for (int attempt = 0; attempt < 4; ++attempt) {
        result = write_file_atomically_via(path, path + random_suffix(), data, options);
        if (result.failure != WriteFailure::temporary_taken)
            return result;
    }
    return result;
}

WriteResult write_file_atomically_via(const QString &path, const QString &temporary, const QByteArray &data,
                                      const AtomicWriteOptions &options) {
#ifdef Q_OS_UNIX
    const QByteArray target = QFile::encodeName(path);
    const QByteArray native_temporary = QFile::encodeName(temporary);
    const int fd = ::open(native_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode_t(options.mode & 0777));
    // Returns ahead of the cleanup below, because a name that this call did not create must not be
    // unlinked.
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            return {WriteFailure::temporary_taken, error};
        return refused(error);
    }
    // From here the temporary is ours to remove.
    WriteResult result;
    if (!fill(fd, data, target, options))
        result = refused(errno);
    else
        result = install(native_temporary, target, options);
    if (!result.ok())
        ::unlink(native_temporary.constData());
    return result;
#else
    Q_UNUSED(temporary)
    if (options.keep_existing && QFileInfo::exists(path))
        return {WriteFailure::target_exists, 0};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {WriteFailure::failed, 0};
    // 0600 shares no bit with 0044 and is narrowed to the owner; 0666 does, and leaves the
    // permissions alone.
    if (!(options.mode & 0044))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit())
        return {file.error() == QFileDevice::ResourceError ? WriteFailure::no_space : WriteFailure::failed,
                0};
    return {};
#endif
}

} // namespace lintor

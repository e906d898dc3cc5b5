#include "common/secret_file.h"

#include "common/file_descriptor.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lintor {

SecretFileContent read_secret_file(const QString &path, qsizetype max_bytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
    // It changes nothing for the regular file that is then the only thing read.
    FileDescriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return SecretFileRefusal::Missing;
        return errno == ELOOP ? SecretFileRefusal::Unsafe : SecretFileRefusal::Unreadable;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return SecretFileRefusal::Unreadable;
    if (!S_ISREG(info.st_mode))
        return SecretFileRefusal::Unsafe;
    if (info.st_uid != ::geteuid())
        return SecretFileRefusal::NotOurs;
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), info.st_mode & 0700) != 0)
        return SecretFileRefusal::Unprotected;
    if (info.st_size > max_bytes)
        return SecretFileRefusal::TooLarge;

    // One byte more than allowed tells a file that grew since fstat from one that fits.
    QByteArray bytes(max_bytes + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SecretFileRefusal::Unreadable;
        if (n == 0)
            break;
        got += n;
    }
    if (got > max_bytes)
        return SecretFileRefusal::TooLarge;
    bytes.truncate(got);
    return bytes;
}

} // namespace lintor

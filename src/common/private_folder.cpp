#include "common/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lintor {
namespace {

#ifdef Q_OS_UNIX
constexpr mode_t SHARED_BITS = S_IRWXG | S_IRWXO;
constexpr int MAX_DEPTH = 64;

// fchmod on a descriptor opened without following links: the entry that was looked at is the one
// that changes, even when something swaps it for a link meanwhile. Only for folders: nobody holds
// locks on those.
bool restrict_descriptor(int fd) {
    // False covers a failed call, another user's entry and one that has no shared bits, so a true
    // result means a real change and can be counted.
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & SHARED_BITS) == 0)
        return false;
    // Masking with 07777 drops the file type bits that st_mode also carries. 0644 becomes 0600 and
    // 0755 becomes 0700, while the owner's bits stay as they were.
    return fchmod(fd, info.st_mode & 07777 & ~SHARED_BITS) == 0;
}

// A file may be held open elsewhere in this process: SQLite keeps its database, write-ahead log
// and index open, QLockFile its lock. Closing any descriptor of a file drops every POSIX lock the
// process holds on it, and another program then takes SQLite's files for unused and deletes the
// log under us. So files are changed through their name, with no descriptor of ours: the C
// library does that with a path-only handle, whose closing releases no lock.
bool restrict_file_at(int dir_fd, const char *name) {
    struct stat info {};
    if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid() || (info.st_mode & SHARED_BITS) == 0)
        return false;
    return fchmodat(dir_fd, name, info.st_mode & 07777 & ~SHARED_BITS, AT_SYMLINK_NOFOLLOW) == 0;
}

int open_folder(int dir_fd, const char *name) {
    return openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_DIRECTORY);
}

int restrict_below(int dir_fd, int depth) {
    if (depth > MAX_DEPTH)
        return 0;
    DIR *dir = fdopendir(dir_fd);
    if (!dir) {
        close(dir_fd);
        return 0;
    }
    int changed = 0;
    while (const dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info {};
        if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != geteuid())
            continue;
        // Links, sockets and pipes are left as they are: a link's target may lie outside.
        if (S_ISREG(info.st_mode)) {
            if (restrict_file_at(dirfd(dir), name))
                ++changed;
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            continue;
        const int fd = open_folder(dirfd(dir), name);
        if (fd < 0)
            continue;
        if (restrict_descriptor(fd))
            ++changed;
        changed += restrict_below(fd, depth + 1); // takes the descriptor
    }
    closedir(dir);
    return changed;
}
#endif

} // namespace

bool make_private_folder(const QString &path) {
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    if (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent))
            return false;
        // Created with owner-only bits from the start, so there is no moment when others can
        // enter. EEXIST is accepted because something may have appeared since the check; the
        // O_DIRECTORY open then fails if that is not a folder.
        if (mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    }
    // The folder the user named may itself be a link to the folder they want: follow that one.
    const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The result is not used, since false is also the answer for a folder that is already private.
    restrict_descriptor(fd);
    close(fd);
    return true;
#else
    return QDir().mkpath(path) && QFileInfo(path).isDir();
#endif
}

void restrict_to_owner(const QString &path) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0 || info.st_uid != geteuid())
        return;
    if (S_ISREG(info.st_mode)) {
        restrict_file_at(AT_FDCWD, native.constData());
    } else if (S_ISDIR(info.st_mode)) {
        const int fd = open_folder(AT_FDCWD, native.constData());
        if (fd >= 0) {
            restrict_descriptor(fd);
            close(fd);
        }
    }
#else
    Q_UNUSED(path)
#endif
}

void prepare_private_file(const QString &path) {
#ifdef Q_OS_UNIX
    // Only a file made here and now is opened: nobody can hold a lock on it yet.
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        close(fd);
        return;
    }
    if (errno == EEXIST)
        restrict_file_at(AT_FDCWD, native.constData());
#else
    Q_UNUSED(path)
#endif
}

#ifdef Q_OS_UNIX
namespace {

// A real folder (not a link) of this user that nobody else may enter or write.
bool is_own_private_folder(const QByteArray &native) {
    struct stat info {};
    return lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & SHARED_BITS) == 0;
}

} // namespace
#endif

QString private_runtime_folder() {
#ifdef Q_OS_UNIX
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && is_own_private_folder(runtime))
        return QFile::decodeName(runtime);
    const QString fallback = QDir::tempPath() + QStringLiteral("/lintor-%1").arg(geteuid());
    const QByteArray native = QFile::encodeName(fallback);
    if (mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return {};
    // Someone else's folder, or a link, under our name is never used; our own loses the shared bits.
    const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    const bool ours = fstat(fd, &info) == 0 && info.st_uid == geteuid();
    if (ours)
        restrict_descriptor(fd);
    close(fd);
    return ours && is_own_private_folder(native) ? fallback : QString();
#else
    return QDir::tempPath();
#endif
}

int restrict_folder_contents(const QString &root) {
#ifdef Q_OS_UNIX
    const int fd = open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The root itself is neither changed nor counted, only what lies below it.
    return restrict_below(fd, 0);
#else
    Q_UNUSED(root)
    return 0;
#endif
}

} // namespace lintor

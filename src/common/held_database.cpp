#include "common/held_database.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace lintor {
namespace {

QMutex &registry_lock() {
    static QMutex lock;
    return lock;
}

QStringList &registry() {
    static QStringList paths;
    return paths;
}

} // namespace

void register_held_database(const QString &path) {
    QMutexLocker locker(&registry_lock());
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(suffix);
        if (!registry().contains(file))
            registry().append(file);
    }
}

// The log and its index come and go while the program runs, so each is looked up by name at the
// moment of the question.
bool is_held_database(const struct stat &status) {
    QMutexLocker locker(&registry_lock());
    for (const QString &file : registry()) {
        struct stat held {};
        if (::stat(QFile::encodeName(file).constData(), &held) == 0 && held.st_dev == status.st_dev &&
            held.st_ino == status.st_ino)
            return true;
    }
    return false;
}

bool names_held_database(const QString &path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && is_held_database(status);
}

} // namespace lintor

/*
 * Streams bytes through a raw descriptor into a temporary file, then syncs, closes and renames it
 * over the destination. open() must succeed first, otherwise write() and commit() return false.
 * Two fields carry the state: the descriptor, -1 when closed, and a flag saying that the temporary
 * is this object's to delete. discard() resets both, and runs before a new open(), after a failed
 * commit() and on destruction.
 */
#include "updates/partial_download.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#ifdef Q_OS_WIN
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace lintor {
namespace {

std::filesystem::path native_path(const QString &path) {
    return std::filesystem::path(path.toStdU16String());
}

#ifdef Q_OS_WIN
int open_new_private(const QString &path) {
    return _wopen(reinterpret_cast<const wchar_t *>(path.utf16()),
                  _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
qint64 write_some(int descriptor, const char *data, qint64 size) {
    // _write takes an unsigned int count, so a larger piece is cut to 1 GiB and the loop in
    // write() sends the rest.
    return _write(descriptor, data, unsigned(std::min<qint64>(size, 1 << 30)));
}
int sync_to_disk(int descriptor) {
    return _commit(descriptor);
}
int close_descriptor(int descriptor) {
    return _close(descriptor);
}
#else
int open_new_private(const QString &path) {
    // O_NOFOLLOW with O_EXCL: nothing planted under the name is ever opened or followed.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
}
qint64 write_some(int descriptor, const char *data, qint64 size) {
    return ::write(descriptor, data, size_t(size));
}
int sync_to_disk(int descriptor) {
    return ::fsync(descriptor);
}
int close_descriptor(int descriptor) {
    return ::close(descriptor);
}
#endif

} // namespace

PartialDownload::PartialDownload(QString destination)
    : m_destination(std::move(destination)), m_temporary(temporary_path_for(m_destination)) {}

PartialDownload::~PartialDownload() {
    discard();
}

QString PartialDownload::temporary_path_for(const QString &destination) {
    return destination + QStringLiteral(".download");
}

bool PartialDownload::open() {
    discard();
    std::error_code ignored;
    std::filesystem::remove(native_path(m_temporary), ignored);
    m_descriptor = open_new_private(m_temporary);
    m_created = m_descriptor >= 0;
    return m_created;
}

bool PartialDownload::write(QByteArrayView bytes) {
    if (m_descriptor < 0)
        return false;
    const char *data = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = write_some(m_descriptor, data, left);
        // A signal can interrupt the call before a byte is taken, so the same bytes are tried
        // again. A short write is normal too: if 60 of 100 bytes are taken, the next round sends
        // 40.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

bool PartialDownload::commit() {
    if (m_descriptor < 0)
        return false;
    const bool synced = sync_to_disk(m_descriptor) == 0;
    // Closed even when the sync failed, so the descriptor does not leak, and before the rename,
    // which Windows refuses for a file held open this way.
    const bool closed = close_descriptor(m_descriptor) == 0;
    m_descriptor = -1;
    std::error_code error;
    if (synced && closed)
        std::filesystem::rename(native_path(m_temporary), native_path(m_destination), error);
    if (!synced || !closed || error) {
        discard();
        return false;
    }
    // The temporary's name is gone after the rename, so a later discard() must not delete whatever
    // appears under it.
    m_created = false;
    return true;
}

void PartialDownload::discard() {
    if (m_descriptor >= 0)
        close_descriptor(m_descriptor);
    m_descriptor = -1;
    if (m_created) {
        std::error_code ignored;
        std::filesystem::remove(native_path(m_temporary), ignored);
    }
    m_created = false;
}

} // namespace lintor

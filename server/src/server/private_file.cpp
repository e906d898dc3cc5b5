/*
 * Creates owner-only folders and temporary files, and puts complete files in place by renaming or
 * through the atomic writer. Failures come back as false or null, so callers have to check them.
 */
#include "server/private_file.h"

#include "server/credentials.h"

#include "common/atomic_file.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace lintor::server {
namespace {

constexpr QFileDevice::Permissions OWNER_ONLY = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

bool PrivateFile::make_private_folder(const QString &path) {
    if (!QDir().mkpath(path))
        return false;
    // mkpath also succeeds for a folder that already exists, so its permissions are tightened on
    // every call. Parents created on the way are not changed here.
    return QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::unique_ptr<QFile> PrivateFile::create_temporary(const QString &folder) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto file = std::make_unique<QFile>(QDir(folder).filePath(Credentials::random_hex(32) + ".tmp"));
        // NewOnly: a name that exists (a planted link included) is never opened.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly, OWNER_ONLY))
            return file;
    }
    return nullptr;
}

bool PrivateFile::replace(const QString &from, const QString &to) {
    std::error_code failure;
    // Unlike QFile::rename, this replaces an existing target. The error_code form reports a
    // failure without throwing.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), failure);
    return !failure;
}

bool PrivateFile::write(const QString &path, const QByteArray &data, bool owner_only) {
    // Empty data is refused before anything is touched, so an existing file keeps its content.
    if (data.isEmpty())
        return false;
    AtomicWriteOptions options;
    options.mode = owner_only ? 0600 : 0644;
    options.durability = AtomicWriteOptions::Durability::name;
    if (!write_file_atomically(path, data, options).ok())
        return false;
    // Certificates are for everyone to read whatever the umask; the file holds nothing secret.
    return owner_only ||
           QFile::setPermissions(path, OWNER_ONLY | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

} // namespace lintor::server

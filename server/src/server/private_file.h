#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace lintor::server {

// Files of the data folder that nobody else on the machine may read, written so that a reader
// (or a crash) sees the old content or the new one, never a part: the bytes go to a new file
// next to the target, created owner-only from its first byte, which then replaces the target in
// one rename.
class PrivateFile {
public:
    // Creates the folder (and its parents) when missing and makes it owner-only.
    static bool make_private_folder(const QString &path);
    // Writes `data` to `path` atomically; `owner_only` for secrets (keys), else readable by all.
    static bool write(const QString &path, const QByteArray &data, bool owner_only);
    // A new, empty, owner-only file in `folder` with a random name ending in ".tmp", open for
    // writing; null when it cannot be made.
    static std::unique_ptr<QFile> create_temporary(const QString &folder);
    // Moves `from` over `to` in one step (replacing `to`); false when that failed.
    static bool replace(const QString &from, const QString &to);
};

} // namespace lintor::server

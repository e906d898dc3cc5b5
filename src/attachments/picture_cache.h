#pragma once

#include <QByteArray>
#include <QString>

namespace lintor {

// The per-account picture cache folder: a full picture is "<image id>.png" (whatever its real
// format; readers go by content), its thumbnail "<image id>.thumb.webp"; both form one group.
//
// Writing and pruning, from any thread, run under one process-wide lock. A write goes to a
// temporary file beside the target and is renamed over it, so a reader sees the old file or the
// new one, never half of either; a failed write leaves the old file and no temporary behind and
// throws ValueError "本地保存失败，请检查磁盘空间后重试".
class PictureCache {
public:
    static constexpr int MAX_GROUPS = 20;
    static constexpr qint64 MAX_TOTAL_BYTES = 104857600;

    // Writes `data` to `path` (creating its folder), prunes the folder and returns `path`.
    static QString cache_image(const QString &path, const QByteArray &data);
    static QString cache_thumbnail(const QString &path, const QByteArray &data) {
        return cache_image(path, data);
    }
    // Keeps the newest groups: at most MAX_GROUPS, and none from the first group after which the
    // running total of sizes (newest first) exceeds MAX_TOTAL_BYTES. The group of `keep` (a file
    // just written) always counts as the newest, whatever the clock says of the others.
    static void prune(const QString &folder, const QString &keep = {});

    // Writes a file atomically without pruning (the file cache, which is never pruned).
    static void write_atomically(const QString &path, const QByteArray &data);
};

} // namespace lintor

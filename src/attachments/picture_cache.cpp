/*
 * Writes picture files and deletes the older ones once their folder holds too many groups or
 * bytes. The public methods take the process-wide lock and leave the work to the _unlocked
 * helpers. Those must not take it themselves: the mutex is not recursive. Pruning works from the
 * folder's listing, so no index has to be kept in step with the files.
 */
#include "attachments/picture_cache.h"

#include "attachments/attachment_texts.h"
#include "common/atomic_file.h"
#include "common/value_error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>

namespace lintor {
namespace {

std::mutex &cache_lock() {
    static std::mutex lock;
    return lock;
}

const QString THUMB_SUFFIX = QStringLiteral(".thumb.webp");
const QString FULL_SUFFIX = QStringLiteral(".png");

// The image id a cache file belongs to; empty for files that are none of the cache's.
QString group_of(const QString &name) {
    // "42.thumb.webp" and "42.png" both give "42", while "42.jpg" gives an empty id and is left
    // alone by pruning. A bare ".png" has no id either, hence the test for a dot after position 0.
    if (name.endsWith(THUMB_SUFFIX))
        return name.left(name.size() - THUMB_SUFFIX.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.mid(dot) == FULL_SUFFIX)
        return name.left(dot);
    return {};
}

[[noreturn]] void save_failed() {
    throw ValueError(attachment_texts::LOCAL_SAVE_FAILED);
}

// The caller must hold cache_lock().
void write_unlocked(const QString &path, const QByteArray &data) {
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        save_failed();
    if (!write_file_atomically(target.absoluteFilePath(), data).ok())
        save_failed();
}

void prune_unlocked(const QString &folder, const QString &keep);

} // namespace

void PictureCache::write_atomically(const QString &path, const QByteArray &data) {
    std::lock_guard guard(cache_lock());
    write_unlocked(path, data);
}

// One lock covers both steps, so no other cache write comes between them. A failed write throws
// before anything is pruned.
QString PictureCache::cache_image(const QString &path, const QByteArray &data) {
    std::lock_guard guard(cache_lock());
    write_unlocked(path, data);
    const QFileInfo target(path);
    prune_unlocked(target.absolutePath(), target.fileName());
    return path;
}

void PictureCache::prune(const QString &folder, const QString &keep) {
    std::lock_guard guard(cache_lock());
    prune_unlocked(folder, keep);
}

namespace {

void prune_unlocked(const QString &folder, const QString &keep) {
    struct Group {
        QString id;
        QDateTime newest;
        qint64 size = 0;
        QStringList files;
        bool kept = false;
    };
    QHash<QString, Group> groups;
    const QString kept_id = group_of(keep);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString id = group_of(entry.fileName());
        if (id.isEmpty())
            continue;
        QFileInfo info(entry.absoluteFilePath());
        if (!info.exists())
            continue; // gone meanwhile
        // The first file of an id creates its group; later ones add their size and can only move
        // `newest` forward.
        Group &group = groups[id];
        group.id = id;
        group.kept = !kept_id.isEmpty() && id == kept_id;
        group.size += info.size();
        group.files.append(info.absoluteFilePath());
        const QDateTime modified = info.lastModified();
        if (!group.newest.isValid() || modified > group.newest)
            group.newest = modified;
    }
    QList<Group> ordered = groups.values();
    // The id breaks ties between equal times, so the order does not depend on the hash.
    std::sort(ordered.begin(), ordered.end(), [](const Group &a, const Group &b) {
        if (a.kept != b.kept)
            return a.kept;
        if (a.newest != b.newest)
            return a.newest > b.newest;
        return a.id < b.id;
    });
    // `running` also counts removed groups, so once the limit is passed every later group goes
    // too. Sizes of 60, 50 and 10 million bytes give 60, 110 and 120 million against 104857600:
    // the first stays, and the small third goes with the second.
    qint64 running = 0;
    for (qsizetype position = 0; position < ordered.size(); ++position) {
        const Group &group = ordered[position];
        running += group.size;
        if (position < PictureCache::MAX_GROUPS && running <= PictureCache::MAX_TOTAL_BYTES)
            continue;
        for (const QString &file : group.files)
            QFile::remove(file);
    }
}

} // namespace

} // namespace lintor

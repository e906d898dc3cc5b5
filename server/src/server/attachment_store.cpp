/*
 * Keeps attachments as database rows and their bytes as files with random names in one folder. An
 * attachment starts as pending, gets a file for each variant through store_object(), is set
 * complete, and becomes sent once a message is found to name it. Clean-up removes pending and
 * unsent ones past their lifetimes. Rows decide what exists: files are deleted after the rows that
 * name them, and open(), which creates the folder and so comes first, sweeps up old files without
 * a row.
 */
#include "server/attachment_store.h"

#include "common/json.h"
#include "server/credentials.h"
#include "server/private_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace lintor::server {
namespace {

// The only names the server ever gives an object.
bool is_object_name(const QString &name) {
    // Has to match the names store_object() generates. With no dot or slash allowed, a name cannot
    // lead out of the folder.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(name).hasMatch();
}

} // namespace

// The pointer leads into this attachment's own list, so it is valid only while the attachment
// lives and the list is unchanged.
const AttachmentVariant *Attachment::variant(const QString &name) const {
    for (const AttachmentVariant &entry : variants) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

AttachmentStore::AttachmentStore(const Database &db, QString objects_dir, Clock clock)
    : m_db(db), m_objects_dir(std::move(objects_dir)), m_now(system_clock_unless(std::move(clock))) {}

bool AttachmentStore::open(QString *error) {
    if (!PrivateFile::make_private_folder(m_objects_dir)) {
        if (error)
            *error = QStringLiteral("无法创建附件目录：") + m_objects_dir;
        return false;
    }
    expire_pending(m_now());
    QSet<QString> referenced;
    {
        Statement query =
            m_db.prepare("SELECT object_name FROM attachment_variants WHERE object_name IS NOT NULL");
        while (query.next())
            referenced.insert(query.text(0));
    }
    // A file no attachment names is a leftover of a run that ended mid-upload, unless it is young:
    // another process on the same data folder (a seeding run beside a serving one) may be
    // receiving it right now.
    const QDir dir(m_objects_dir);
    // Measured with the system clock rather than m_now, because file times come from the system
    // too.
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-PENDING_LIFETIME_SECONDS);
    // Hidden and system files are asked for by name, since a listing leaves them out by default
    // and a leftover may be one.
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!referenced.contains(file.fileName()) && file.lastModified().toUTC() < settled)
            QFile::remove(file.filePath());
    }
    return true;
}

// Takes the contents from the draft but sets id and state itself. Callers need the returned copy,
// which carries the new id.
Attachment AttachmentStore::create(const Attachment &draft) {
    Attachment attachment = draft;
    attachment.id = Credentials::random_hex(32);
    attachment.complete = false;
    // A time given by the caller is kept, so the row agrees with the clock reading used for its
    // limits.
    attachment.created_at = draft.created_at > 0 ? draft.created_at : m_now();
    // The attachment and its variants appear together, so no reader finds it with some variants
    // missing.
    Database::Transaction transaction(m_db);
    m_db.prepare(
            "INSERT INTO attachments (id, conversation_id, uploader_id, kind, filename, state, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6)")
        .bind(1, attachment.id)
        .bind(2, attachment.conversation_id)
        .bind(3, attachment.uploader_id)
        .bind(4, attachment.kind)
        .bind(5, attachment.filename)
        .bind(6, attachment.created_at)
        .run();
    for (AttachmentVariant &variant : attachment.variants) {
        // No bytes have arrived yet, and the row below is inserted without an object name; the
        // copy has to say the same.
        variant.object_name.clear();
        m_db.prepare(
                "INSERT INTO attachment_variants (attachment_id, name, size, sha256, md5, mime_type, width, "
                "height) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .bind(1, attachment.id)
            .bind(2, variant.name)
            .bind(3, variant.size)
            .bind(4, variant.sha256)
            .bind(5, variant.md5)
            .bind(6, variant.mime_type)
            .bind(7, variant.width)
            .bind(8, variant.height)
            .run();
    }
    transaction.commit();
    return attachment;
}

std::optional<Attachment> AttachmentStore::find(const QString &id) const {
    Statement query = m_db.prepare("SELECT conversation_id, uploader_id, kind, filename, state, created_at "
                                   "FROM attachments WHERE id = ?1");
    query.bind(1, id);
    if (!query.next())
        return std::nullopt;
    Attachment attachment;
    attachment.id = id;
    attachment.conversation_id = query.integer(0);
    attachment.uploader_id = query.integer(1);
    attachment.kind = query.text(2);
    attachment.filename = query.text(3);
    // Both "complete" and "sent" count as complete here; callers cannot tell them apart.
    attachment.complete = query.text(4) != QLatin1String("pending");
    attachment.created_at = query.integer(5);
    // Row order is the order in which create() inserted the variants.
    Statement variants = m_db.prepare("SELECT name, size, sha256, md5, mime_type, width, height, object_name "
                                      "FROM attachment_variants WHERE attachment_id = ?1 ORDER BY rowid");
    variants.bind(1, id);
    while (variants.next()) {
        // The values are matched to the fields by position, so the column list above and the
        // struct have to change together.
        attachment.variants.append({variants.text(0), variants.integer(1), variants.text(2), variants.text(3),
                                    variants.text(4), variants.integer(5), variants.integer(6),
                                    variants.text(7)});
    }
    return attachment;
}

// Counts attachments, not variants: a picture with its thumbnail takes one place.
int AttachmentStore::pending_count(qint64 uploader_id) const {
    Statement query =
        m_db.prepare("SELECT COUNT(*) FROM attachments WHERE uploader_id = ?1 AND state = 'pending'");
    query.bind(1, uploader_id);
    return query.next() ? int(query.integer(0)) : 0;
}

// Checks nothing itself. AttachmentApi::complete() calls it after comparing the bytes, and only
// for a pending attachment, so a sent one is not set back.
void AttachmentStore::set_complete(const QString &id) {
    m_db.prepare("UPDATE attachments SET state = 'complete' WHERE id = ?1").bind(1, id).run();
}

void AttachmentStore::remove(const QString &id) {
    QStringList objects;
    {
        // The names must be read before the rows go, as nothing else records which files belong to
        // the attachment.
        Statement query = m_db.prepare("SELECT object_name FROM attachment_variants WHERE attachment_id = ?1 "
                                       "AND object_name IS NOT NULL");
        query.bind(1, id);
        while (query.next())
            objects.append(query.text(0));
    }
    Database::Transaction transaction(m_db);
    m_db.prepare("DELETE FROM attachment_variants WHERE attachment_id = ?1").bind(1, id).run();
    m_db.prepare("DELETE FROM attachments WHERE id = ?1").bind(1, id).run();
    transaction.commit();
    // After the rows: a file that outlives a failed removal is no one's and goes at the next start.
    remove_files(objects);
}

void AttachmentStore::expire_pending(qint64 now) {
    QStringList stale;
    {
        // Ids are collected first and removed after the query has ended, so no rows are deleted
        // from a table still being read. If the lifetime were 3600 and now 10000, a row from 6399
        // would go and one from 6400 would stay.
        Statement query =
            m_db.prepare("SELECT id FROM attachments WHERE state = 'pending' AND created_at < ?1");
        query.bind(1, now - PENDING_LIFETIME_SECONDS);
        while (query.next())
            stale.append(query.text(0));
    }
    for (const QString &id : stale)
        remove(id);
}

// Settles attachments that were completed but may never have been sent. Each candidate is either
// marked sent, which takes it out of later searches, or removed with its files.
void AttachmentStore::remove_unsent(qint64 now) {
    QList<QPair<QString, qint64>> candidates;
    {
        // Age counts from the start of the upload, not from its completion.
        Statement query = m_db.prepare(
            "SELECT id, conversation_id FROM attachments WHERE state = 'complete' AND created_at < ?1");
        query.bind(1, now - UNSENT_LIFETIME_SECONDS);
        while (query.next())
            candidates.append({query.text(0), query.integer(1)});
    }
    for (const auto &[id, conversation] : candidates) {
        // The id is 32 random hex digits, so the text search only narrows; the fields decide.
        bool named = false;
        // Only messages of the attachment's own conversation are searched; its id in another
        // conversation does not keep it.
        Statement query = m_db.prepare("SELECT content FROM messages WHERE conversation_id = ?1 AND "
                                       "content_type IN ('image', 'file') AND instr(content, ?2) > 0");
        query.bind(1, conversation).bind(2, id);
        while (!named && query.next()) {
            // Content that is not a JSON object cannot name an attachment, so the search goes on
            // with the next message.
            const std::optional<Json> content = parse_json(query.text(0));
            if (!content || !content->is_object())
                continue;
            // These are the id keys AttachmentApi::metadata() writes; a new kind with another key
            // has to be added here.
            for (const char *key : {"attachment_id", "image_id", "file_id"}) {
                const Json &value = json_member(*content, key);
                named = named || (value.is_string() && json_text(value) == id);
            }
        }
        if (named)
            m_db.prepare("UPDATE attachments SET state = 'sent' WHERE id = ?1").bind(1, id).run();
        else
            remove(id);
    }
}

// Counts attachments in any state and sums all their variants, thumbnails included. Removed ones
// have no rows left and drop out. SUM over no rows is NULL, which COALESCE turns into 0.
qint64 AttachmentStore::bytes_since(qint64 uploader_id, qint64 since) const {
    Statement query = m_db.prepare("SELECT COALESCE(SUM(v.size), 0) FROM attachment_variants v JOIN "
                                   "attachments a ON a.id = v.attachment_id WHERE a.uploader_id = ?1 AND "
                                   "a.created_at >= ?2");
    query.bind(1, uploader_id).bind(2, since);
    return query.next() ? query.integer(0) : 0;
}

// Created in the objects folder itself, so the sweep in open() also finds one that was abandoned.
std::unique_ptr<QFile> AttachmentStore::create_temporary() const {
    return PrivateFile::create_temporary(m_objects_dir);
}

// Takes over the temporary file: on success it becomes the object, and when false is returned its
// removal has been tried. Unknown attachments, unknown variants and completed attachments are
// refused.
bool AttachmentStore::store_object(const QString &id, const QString &variant, const QString &temporary_path) {
    const std::optional<Attachment> attachment = find(id);
    const AttachmentVariant *entry = attachment ? attachment->variant(variant) : nullptr;
    if (!entry || attachment->complete) {
        QFile::remove(temporary_path);
        return false;
    }
    // A repeated upload gets a new name instead of overwriting, so the row keeps pointing at the
    // old bytes until the update below succeeds.
    const QString name = Credentials::random_hex(32);
    if (!PrivateFile::replace(temporary_path, QDir(m_objects_dir).filePath(name))) {
        QFile::remove(temporary_path);
        return false;
    }
    try {
        m_db.prepare("UPDATE attachment_variants SET object_name = ?1 WHERE attachment_id = ?2 AND name = ?3")
            .bind(1, name)
            .bind(2, id)
            .bind(3, variant)
            .run();
    } catch (const DatabaseError &) {
        // The file already has its final name but no row refers to it, so it is removed before the
        // error goes on to the caller.
        remove_files({name});
        throw;
    }
    // The entry was read before the update and still holds the previous name, so this drops the
    // bytes that were just replaced.
    if (!entry->object_name.isEmpty())
        remove_files({entry->object_name});
    return true;
}

// Empty means that nothing usable is stored, and callers must test for it. A path that is returned
// does not prove that the file exists.
QString AttachmentStore::object_path(const AttachmentVariant &variant) const {
    // Stored names are the server's own; anything else in the database is not followed.
    if (!is_object_name(variant.object_name))
        return {};
    return QDir(m_objects_dir).filePath(variant.object_name);
}

// A failed removal is not reported; the file no longer has a row and is left to the sweep in
// open().
void AttachmentStore::remove_files(const QStringList &object_names) const {
    for (const QString &name : object_names) {
        if (is_object_name(name))
            QFile::remove(QDir(m_objects_dir).filePath(name));
    }
}

} // namespace lintor::server

#pragma once

#include "server/clock.h"
#include "server/database.h"

#include <QFile>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace lintor::server {

// One variant of an attachment as the uploader declared it ("image", "thumbnail" or "file");
// `object_name` names its bytes in the objects folder once they have arrived and checked out.
struct AttachmentVariant {
    QString name;
    qint64 size = 0;
    QString sha256; // 64 lower-case hex digits
    QString md5;    // 32 lower-case hex digits
    QString mime_type;
    qint64 width = 0;
    qint64 height = 0;
    QString object_name; // empty until uploaded
};

// An attachment of one conversation. Its id is also the message's "image_id" or "file_id".
struct Attachment {
    QString id;
    qint64 conversation_id = 0;
    qint64 uploader_id = 0;
    QString kind; // "image" or "file"
    QString filename;
    bool complete = false;
    qint64 created_at = 0; // seconds since the epoch
    QList<AttachmentVariant> variants;

    const AttachmentVariant *variant(const QString &name) const;
};

// Attachment metadata in server.db and their bytes in the objects folder. The folder holds only
// files whose names the server chose; a request never names a path. Bytes arrive in a temporary
// file of that folder and are renamed into place only once they are complete and checked, so a
// reader finds whole objects or none. Everything runs on the server's thread.
class AttachmentStore {
public:
    // An upload that was neither completed nor cancelled is given up after this long.
    static constexpr qint64 PENDING_LIFETIME_SECONDS = 3600;
    // A complete upload that no message of its conversation names is removed after this long:
    // the client sends the message right after completing, so what is left was never sent.
    static constexpr qint64 UNSENT_LIFETIME_SECONDS = 24 * 3600;

    AttachmentStore(const Database &db, QString objects_dir, Clock clock = {});

    // Makes the objects folder (owner-only) and removes what an earlier run left half-done:
    // uploads given up, and files no attachment names that are older than an upload may last
    // (temporary files included). Call before serving.
    bool open(QString *error = nullptr);

    // Stores a new pending attachment under a fresh id and returns it; `created_at` of the draft,
    // when set, is the server clock's time of it.
    Attachment create(const Attachment &draft);
    std::optional<Attachment> find(const QString &id) const;
    int pending_count(qint64 uploader_id) const;
    void set_complete(const QString &id);
    // Removes the attachment's rows and every byte of it on disk.
    void remove(const QString &id);
    // Gives up pending uploads older than PENDING_LIFETIME_SECONDS.
    void expire_pending(qint64 now);
    // Removes complete uploads older than UNSENT_LIFETIME_SECONDS that no "image" or "file"
    // message of their conversation names; those found named are not looked at again.
    void remove_unsent(qint64 now);
    // Declared bytes of the uploads (pending or complete) the account began after `since`.
    qint64 bytes_since(qint64 uploader_id, qint64 since) const;

    // A new owner-only temporary file in the objects folder for bytes on their way in.
    std::unique_ptr<QFile> create_temporary() const;
    // Moves the checked temporary file into place as the variant's bytes (replacing an earlier
    // upload of it); false, with the temporary file removed, when the attachment is gone or no
    // longer pending.
    bool store_object(const QString &id, const QString &variant, const QString &temporary_path);
    QString object_path(const AttachmentVariant &variant) const;
    QString objects_dir() const { return m_objects_dir; }

private:
    void remove_files(const QStringList &object_names) const;
    const Database &m_db;
    QString m_objects_dir;
    const Clock m_now;
};

} // namespace lintor::server

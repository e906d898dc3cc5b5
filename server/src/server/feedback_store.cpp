/*
 * Writes feedback entries to the feedback table and reads them back through a Database it only
 * borrows, which must outlive it. The picture changes form on the way: add() turns the bytes into
 * Base64 text, or NULL when there are none, and list() decodes them again. Beyond that database
 * the methods share no state, so they may be called in any order.
 */
#include "server/feedback_store.h"

namespace lintor::server {

FeedbackStore::FeedbackStore(const Database &db) : m_db(db) {}

qint64 FeedbackStore::add(const Entry &entry) {
    // The wrapper binds text only; the picture is kept as its Base64 text.
    m_db.prepare("INSERT INTO feedback (received_at, kind, content, contact, client_version, platform, "
                 "screenshot) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, entry.received_at)
        .bind(2, entry.kind)
        .bind(3, entry.content)
        .bind(4, entry.contact)
        .bind(5, entry.client_version)
        .bind(6, entry.platform)
        .bind(7, entry.screenshot.isEmpty() ? std::optional<QString>()
                                            : QString::fromLatin1(entry.screenshot.toBase64()))
        .run();
    // Read straight after the insert, before another one through the same Database can replace it.
    return m_db.last_insert_id();
}

qint64 FeedbackStore::count_since(qint64 since_ms) const {
    Statement query = m_db.prepare("SELECT COUNT(*) FROM feedback WHERE received_at >= ?1");
    query.bind(1, since_ms);
    return query.next() ? query.integer(0) : 0;
}

QList<FeedbackStore::Entry> FeedbackStore::list() const {
    Statement query =
        m_db.prepare("SELECT id, received_at, kind, content, contact, client_version, platform, "
                     "screenshot FROM feedback ORDER BY id");
    QList<Entry> entries;
    while (query.next()) {
        Entry entry;
        entry.id = query.integer(0);
        entry.received_at = query.integer(1);
        entry.kind = query.text(2);
        entry.content = query.text(3);
        entry.contact = query.text(4);
        entry.client_version = query.text(5);
        entry.platform = query.text(6);
        // NULL leaves the picture empty, just as it was when add() stored the entry.
        if (!query.is_null(7))
            entry.screenshot = QByteArray::fromBase64(query.text(7).toLatin1());
        entries.append(entry);
    }
    return entries;
}

} // namespace lintor::server

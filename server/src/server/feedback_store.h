#pragma once

#include "server/database.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace lintor::server {

// Feedback sent from the desktop's feedback dialog, kept for the makers to read
// (`lintor-server --list-feedback`). Entries are checked by FeedbackApi before they get here;
// each is stored whole or not at all.
class FeedbackStore {
public:
    struct Entry {
        qint64 id = 0;          // given by add()
        qint64 received_at = 0; // milliseconds since the epoch, the server's clock
        QString kind;           // "problem", "suggestion" or "other"
        QString content;
        QString contact; // may be empty
        QString client_version;
        QString platform;
        QByteArray screenshot; // JPEG bytes; empty: none attached
    };

    explicit FeedbackStore(const Database &db);

    // Returns the new entry's id.
    qint64 add(const Entry &entry);
    // Entries received at or after `since_ms`.
    qint64 count_since(qint64 since_ms) const;
    // Every entry, oldest first.
    QList<Entry> list() const;

private:
    const Database &m_db;
};

} // namespace lintor::server

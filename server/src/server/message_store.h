#pragma once

#include "common/json.h"
#include "common/protocol.h"
#include "server/database.h"

#include <QList>
#include <QString>

#include <optional>

namespace lintor::server {

// Each conversation's numbered timeline. A message id is stored once per conversation: sending it
// again gives back the stored copy.
class MessageStore {
public:
    struct Incoming {
        qint64 conversation_id = 0;
        qint64 sender_id = 0;
        QString message_id;
        QString content_type;
        QString content;
        QString reply_to_id; // empty: not a reply
        QString client_sent_at;
    };

    struct Appended {
        MessageEnvelope envelope;
        bool duplicate = false; // true: the id was stored before; nothing new was stored
    };

    explicit MessageStore(const Database &db);

    // Throws UserError when the id is already taken by the other member's message.
    Appended append(const Incoming &message);
    // A server-made timeline entry ("status", "presence") under a fresh id.
    MessageEnvelope append_event(qint64 conversation_id, qint64 sender_id, const QString &content_type,
                                 const Json &content);
    // Messages with a number above `after_seq`, oldest first, at most `limit`.
    QList<MessageEnvelope> after(qint64 conversation_id, qint64 after_seq, int limit) const;
    std::optional<MessageEnvelope> find(qint64 conversation_id, const QString &message_id) const;

private:
    const Database &m_db;
};

} // namespace lintor::server

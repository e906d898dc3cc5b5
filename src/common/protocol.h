#pragma once

#include "common/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintor {

// The eight content types, in their fixed order; a client sends the first six.
inline const QStringList CONTENT_TYPES = {
    QStringLiteral("text"),   QStringLiteral("image"), QStringLiteral("file"),   QStringLiteral("link"),
    QStringLiteral("action"), QStringLiteral("meme"),  QStringLiteral("status"), QStringLiteral("presence")};

// 32 lower-case hexadecimal digits of a random UUID.
QString new_message_id();

// Current UTC time as ISO 8601 with six fractional digits and "+00:00"; the fraction is left out
// when it is exactly zero.
QString utc_now_iso();
QString iso_from_datetime(const QDateTime &time);

// Reads an ISO 8601 time: a trailing "Z" means UTC, a value without offset is taken as UTC.
// Absent when the text is no such time.
std::optional<QDateTime> parse_iso_time(const QString &text);

// What a client sends for one chat message ("message.send").
struct MessageSend {
    QString message_id;
    Json conversation_id;
    QString client_sent_at;
    QString content_type = QStringLiteral("text");
    QString content;
    QString reply_to_id; // empty: not a reply

    // Exactly the frame keys, with "reply_to_id" only on a reply.
    Json to_json() const;
};

// A reference to the message a reply points to.
struct MessageReference {
    QString message_id;
    qint64 sender_id = 0;
    QString content_type;
    QString content;
};

// A stored, numbered message from the server.
struct MessageEnvelope {
    QString message_id;
    Json conversation_id;
    qint64 sender_id = 0;
    qint64 server_seq = 0;
    QString server_received_at;
    QString content_type = QStringLiteral("text");
    QString content;
    Json reply; // MessageReference object or null

    static std::optional<MessageEnvelope> from_json(const Json &value);
    Json to_json() const;
};

// A conversation id as the store and the frames compare it: integers as decimal text.
QString conversation_key(const Json &conversation_id);

} // namespace lintor

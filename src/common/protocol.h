#pragma once

#include "common/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintor {

// The wire's names of a reaction: the content type of a reaction message, and the key of its id
// in message contents and request bodies.
inline const QString REACTION_CONTENT_TYPE = QStringLiteral("meme");
inline constexpr const char *REACTION_ID_KEY = "meme_id";
// A reaction chosen where a packaged id could stand (an avatar, a state animation): this prefix and
// the reaction's id.
inline const QString REACTION_CHOICE_PREFIX = QStringLiteral("meme:");

// The eight content types, in their fixed order; a client sends the first six.
inline const QStringList CONTENT_TYPES = {
    QStringLiteral("text"),   QStringLiteral("image"), QStringLiteral("file"),   QStringLiteral("link"),
    QStringLiteral("action"), REACTION_CONTENT_TYPE,   QStringLiteral("status"), QStringLiteral("presence")};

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

// Bounds of a received message. The protocol's own limits are far lower (4000 characters of
// content, ids of at most 64); anything beyond these is not a message a client sent.
inline constexpr qsizetype MAX_RECEIVED_ID_CHARS = 64;
inline constexpr qsizetype MAX_RECEIVED_CONTENT_CHARS = 16384;
inline constexpr qsizetype MAX_RECEIVED_TYPE_CHARS = 32;
inline constexpr qsizetype MAX_RECEIVED_TIME_CHARS = 64;

// A server sequence number: a JSON integer above zero. Numbers written as text, fractions,
// booleans, zero and negative numbers are none.
std::optional<qint64> server_seq_of(const Json &value);

// A received message id: text of 1 to MAX_RECEIVED_ID_CHARS characters without control
// characters, blanks of any kind or invisible format characters; absent for anything else.
std::optional<QString> received_message_id(const Json &value);

// A received account id (a message's sender): an integer above zero, or its decimal text as
// json_integer() reads it; absent for zero, negative numbers and anything else.
std::optional<qint64> received_account_id(const Json &value);

// A received time that the client can read as ISO 8601, as the server wrote it; absent when
// missing, not text or unreadable.
std::optional<QString> received_time(const Json &value);

// A stored, numbered message from the server.
struct MessageEnvelope {
    QString message_id;
    Json conversation_id;
    qint64 sender_id = 0;
    qint64 server_seq = 0;
    QString server_received_at; // empty when the server gave no readable time
    QString content_type = QStringLiteral("text");
    QString content;
    Json reply; // MessageReference object or null

    // Reads a received envelope strictly: absent, with the reason in `problem` (never the
    // message's content), when the id, conversation, sender, sequence number or content is
    // missing, of the wrong type or beyond the bounds above. An unreadable time reads as none, a
    // reply that is not an object as no reply.
    static std::optional<MessageEnvelope> from_json(const Json &value, QString *problem = nullptr);
    Json to_json() const;
    bool operator==(const MessageEnvelope &) const = default;
};

// A conversation id as the store and the frames compare it: integers as decimal text.
QString conversation_key(const Json &conversation_id);

} // namespace lintor

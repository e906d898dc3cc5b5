/*
 * Appends messages to a conversation and reads them back in order. The conversation row holds the
 * last number given out, and an append raises it and inserts the message in one transaction, so
 * that numbers and stored rows stay in step. Before taking a number, an append looks for the
 * message id, which makes a resend harmless. Reading goes through one column list and one row
 * reader shared by single lookups and range queries.
 */
#include "server/message_store.h"

#include "server/user_error.h"

namespace lintor::server {
namespace {

// The order is tied to the column indexes in `read_message`; change both together.
constexpr const char *MESSAGE_COLUMNS =
    "conversation_id, server_seq, message_id, sender_id, content_type, content, reply, server_received_at";

MessageEnvelope read_message(const Statement &row) {
    MessageEnvelope envelope;
    envelope.conversation_id = row.integer(0);
    envelope.server_seq = row.integer(1);
    envelope.message_id = row.text(2);
    envelope.sender_id = row.integer(3);
    envelope.content_type = row.text(4);
    envelope.content = row.text(5);
    // A reply that is SQL NULL or does not parse becomes a null Json, the same value `append` uses
    // for a message that is not a reply.
    const std::optional<Json> reply = row.is_null(6) ? std::nullopt : parse_json(row.text(6));
    envelope.reply = reply ? *reply : Json();
    envelope.server_received_at = row.text(7);
    return envelope;
}

bool can_be_replied_to(const QString &content_type) {
    return content_type == QLatin1String("image") || content_type == QLatin1String("file");
}

} // namespace

MessageStore::MessageStore(const Database &db) : m_db(db) {}

std::optional<MessageEnvelope> MessageStore::find(qint64 conversation_id, const QString &message_id) const {
    Statement query = m_db.prepare((std::string("SELECT ") + MESSAGE_COLUMNS +
                                    " FROM messages WHERE conversation_id = ?1 AND message_id = ?2")
                                       .c_str());
    query.bind(1, conversation_id).bind(2, message_id);
    if (!query.next())
        return std::nullopt;
    return read_message(query);
}

MessageStore::Appended MessageStore::append(const Incoming &message) {
    // The duplicate check, the new number and the insert belong to one transaction. Returning a
    // duplicate or throwing leaves before `commit`.
    Database::Transaction transaction(m_db);
    if (std::optional<MessageEnvelope> existing = find(message.conversation_id, message.message_id)) {
        // A repeated id from the same sender returns the stored message without comparing the
        // contents; from another sender it is a conflict.
        if (existing->sender_id != message.sender_id)
            throw UserError(409, QStringLiteral("消息 ID 已被占用"));
        return {*existing, true};
    }
    Json reply;
    if (!message.reply_to_id.isEmpty()) {
        const std::optional<MessageEnvelope> target = find(message.conversation_id, message.reply_to_id);
        // A target that is missing from this conversation, or is neither an image nor a file, does
        // not fail the append: the message is stored without a reply.
        if (target && can_be_replied_to(target->content_type)) {
            // The reply keeps a copy of the target's fields, so reading it later needs no second
            // lookup.
            reply = Json{{"message_id", ustr(target->message_id)},
                         {"sender_id", target->sender_id},
                         {"content_type", ustr(target->content_type)},
                         {"content", ustr(target->content)}};
        }
    }
    // Raising the counter first and then reading it gives this message its number: with `last_seq`
    // 7 the message gets 8. For an unknown conversation the update touches no row, and the SELECT
    // below then finds none and gives the 404.
    m_db.prepare("UPDATE conversations SET last_seq = last_seq + 1 WHERE id = ?1")
        .bind(1, message.conversation_id)
        .run();
    qint64 seq = 0;
    {
        Statement query = m_db.prepare("SELECT last_seq FROM conversations WHERE id = ?1");
        query.bind(1, message.conversation_id);
        if (!query.next())
            throw UserError(404, QStringLiteral("会话不存在"));
        seq = query.integer(0);
    }
    MessageEnvelope envelope;
    envelope.message_id = message.message_id;
    envelope.conversation_id = message.conversation_id;
    envelope.sender_id = message.sender_id;
    envelope.server_seq = seq;
    envelope.server_received_at = utc_now_iso();
    envelope.content_type = message.content_type;
    envelope.content = message.content;
    envelope.reply = reply;
    Statement insert =
        m_db.prepare("INSERT INTO messages (conversation_id, server_seq, message_id, sender_id, "
                     "content_type, content, reply, client_sent_at, server_received_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    insert.bind(1, message.conversation_id)
        .bind(2, seq)
        .bind(3, message.message_id)
        .bind(4, message.sender_id)
        .bind(5, message.content_type)
        .bind(6, message.content);
    // No reply is stored as SQL NULL rather than as the JSON text `null`, which is what
    // `read_message` tests for.
    if (reply.is_null())
        insert.bind_null(7);
    else
        insert.bind(7, dump_json_qstring(reply));
    insert.bind(8, message.client_sent_at).bind(9, envelope.server_received_at).run();
    transaction.commit();
    return {envelope, false};
}

MessageEnvelope MessageStore::append_event(qint64 conversation_id, qint64 sender_id,
                                           const QString &content_type, const Json &content) {
    // Events take the same path as user messages and so share their numbering. `reply_to_id` stays
    // empty, which skips the reply lookup.
    Incoming event;
    event.conversation_id = conversation_id;
    event.sender_id = sender_id;
    event.message_id = new_message_id();
    event.content_type = content_type;
    event.content = dump_json_qstring(content);
    return append(event).envelope;
}

QList<MessageEnvelope> MessageStore::after(qint64 conversation_id, qint64 after_seq, int limit) const {
    Statement query = m_db.prepare((std::string("SELECT ") + MESSAGE_COLUMNS +
                                    " FROM messages WHERE conversation_id = ?1 AND server_seq > ?2 "
                                    "ORDER BY server_seq LIMIT ?3")
                                       .c_str());
    // The bound is exclusive, so a caller passes the last number it has: with 6, 7 and 8 stored,
    // `after_seq` 5 and `limit` 2 give 6 and 7, and passing 7 next gives 8.
    query.bind(1, conversation_id).bind(2, after_seq).bind(3, qint64(limit));
    QList<MessageEnvelope> messages;
    while (query.next())
        messages.append(read_message(query));
    return messages;
}

} // namespace lintor::server

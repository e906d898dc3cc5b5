/*
 * Turns one stored message row into the values a chat entry displays. chat_entry_from_row settles
 * ownership, content type and time first, because the lines composed for actions, statuses and
 * presence changes are built from them. status_event_text then parses the JSON content and joins
 * an actor name with the change it finds. Absent columns and unreadable content end in default
 * values, so a damaged row still yields an entry.
 */
#include "windows/chat_entry.h"

#include "common/json.h"
#include "common/protocol.h"
#include "common/vocabulary.h"
#include "windows/chat_texts.h"

namespace lintor {

namespace {

// Ownership is tested first, so the role only matters for the partner's events; an empty or
// unknown role reads "TA".
QString actor_name(bool own, const QString &partner_role) {
    if (own)
        return QStringLiteral("你");
    if (partner_role == QLatin1String("brown"))
        return QStringLiteral("布布");
    if (partner_role == QLatin1String("white"))
        return QStringLiteral("一二");
    return QStringLiteral("TA");
}

QString text_of(const QVariant &value) {
    return value.isNull() ? QString() : value.toString();
}

} // namespace

QString status_event_text(const QString &content_type, const QString &content, bool own,
                          const QString &partner_role, const QString &time_text, const QDateTime &now) {
    const QString actor = actor_name(own, partner_role);
    const auto parsed = parse_json(content);
    // Content that does not parse, or parses to an array or a number, is read as an object without
    // members. `empty` has to be a named local because `object` may refer to it until the end of
    // the function.
    const Json empty = Json::object();
    const Json &object = parsed && parsed->is_object() ? *parsed : empty;

    if (content_type == QLatin1String("presence")) {
        // Only a JSON true counts as online; false, 1 or the string "true" all read as offline.
        const Json &online = json_member(object, "online");
        QString text = actor + (online.is_boolean() && online.get<bool>() ? QStringLiteral("上线了")
                                                                          : QStringLiteral("下线了"));
        if (const auto local = message_local_time(time_text))
            text += QStringLiteral("  ") + event_time_text(*local, now);
        return text;
    }

    const Json &code_value = json_member(object, "status_code");
    const QString code = code_value.is_string() ? qstr(code_value.get<std::string>()) : QString();
    // A status code that is not a string ends here too, like an empty one.
    if (code.isEmpty())
        return actor + QStringLiteral("清除了状态");
    QString label = status_label(code);
    // A code without a built-in label falls back to the label carried in the message, and to a
    // generic text when that is empty or not a string.
    if (label.isEmpty()) {
        const Json &custom = json_member(object, "status_label");
        label = custom.is_string() && !custom.get<std::string>().empty() ? qstr(custom.get<std::string>())
                                                                         : QStringLiteral("自定义状态");
    }
    return actor + QStringLiteral("将状态改为「") + label + QStringLiteral("」");
}

ChatEntry chat_entry_from_row(const QVariantMap &row, const ChatEntrySource &source) {
    ChatEntry entry;
    entry.message_id = text_of(row.value(QStringLiteral("message_id")));
    // With no own id known, each row counts as the partner's.
    entry.own =
        source.own_user_id && row.value(QStringLiteral("sender_id")).toLongLong() == *source.own_user_id;
    // A state the store should not hold shows as still on its way, never as retryable.
    const QString status = text_of(row.value(QStringLiteral("status")));
    entry.status = status.isEmpty() ? MessageStatus::Delivered
                                    : message_status_from_text(status).value_or(MessageStatus::Sending);
    entry.content_type = text_of(row.value(QStringLiteral("content_type")));
    if (entry.content_type.isEmpty())
        entry.content_type = QStringLiteral("text");
    entry.time_text = text_of(row.value(QStringLiteral("server_received_at")));
    // Has to be settled before the content below, since a presence line includes this time.
    if (entry.time_text.isEmpty())
        entry.time_text = text_of(row.value(QStringLiteral("created_at")));
    entry.reply = ChatReference::from_json_text(text_of(row.value(QStringLiteral("reply_json"))));

    const QString content = text_of(row.value(QStringLiteral("content")));
    if (entry.content_type == QLatin1String("action"))
        entry.content = interaction_text(content, entry.own);
    else if (entry.content_type == QLatin1String("status") || entry.content_type == QLatin1String("presence"))
        entry.content =
            status_event_text(entry.content_type, content, entry.own, source.partner_role, entry.time_text);
    else
        entry.content = content;

    // The lookup takes the stored `content`, not entry.content, which may already be display text.
    // The function is tested first because calling an empty std::function throws.
    if ((entry.content_type == QLatin1String("image") || entry.content_type == REACTION_CONTENT_TYPE) &&
        source.picture_path)
        entry.image_path = source.picture_path(entry.content_type, content);
    return entry;
}

} // namespace lintor

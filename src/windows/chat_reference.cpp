/*
 * Turns a quoted-message reference into JSON and back, and decides whether it quotes the user's
 * own message and whether its kind may be quoted. Text input is parsed and handed to the object
 * reader, so both ways in share the same checks. Optional fields that were absent on reading stay
 * absent on writing.
 */
#include "windows/chat_reference.h"

namespace lintor {

std::optional<ChatReference> ChatReference::from_json(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    ChatReference reference;
    reference.message_id = json_text(json_member(value, "message_id"));
    if (reference.message_id.isEmpty())
        return std::nullopt;
    reference.content_type = json_text(json_member(value, "content_type"));
    reference.content = json_text(json_member(value, "content"));
    if (const Json &own = json_member(value, "own"); own.is_boolean())
        reference.own = own.get<bool>();
    reference.sender_id = json_integer(json_member(value, "sender_id"));
    return reference;
}

std::optional<ChatReference> ChatReference::from_json_text(const QString &text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const auto parsed = parse_json(text);
    return parsed ? from_json(*parsed) : std::nullopt;
}

Json ChatReference::to_json() const {
    Json value = Json::object();
    value["message_id"] = ustr(message_id);
    if (sender_id)
        value["sender_id"] = *sender_id;
    value["content_type"] = ustr(content_type);
    value["content"] = ustr(content);
    if (own)
        value["own"] = *own;
    return value;
}

bool ChatReference::points_to_own(std::optional<qint64> own_user_id) const {
    // A mark of false does not settle the matter: with own false, sender_id 7 and own_user_id 7
    // the answer is still true.
    if (own.value_or(false))
        return true;
    return own_user_id && sender_id && *sender_id == *own_user_id;
}

bool ChatReference::is_quotable() const {
    return content_type == QLatin1String("image") || content_type == QLatin1String("file");
}

} // namespace lintor

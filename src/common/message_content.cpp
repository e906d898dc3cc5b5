/*
 * Turns a message's type and content text into one alternative of the variant. Plain text,
 * timeline notes and unknown types return before any parsing; the others are parsed once into an
 * object whose members are read by key, so broken JSON still gives the alternative its type names,
 * with empty members.
 */
#include "common/message_content.h"

#include "common/json.h"
#include "common/protocol.h"

namespace lintor {
namespace {

Json parsed_object(const QString &content) {
    std::optional<Json> parsed = parse_json(content);
    // Valid JSON of another kind, such as [1], also becomes an empty object.
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

QString text_member(const Json &object, std::string_view key) {
    const Json &value = json_member(object, key);
    // Nothing is converted: a number 7 reads as empty text, not "7".
    return value.is_string() ? qstr(value.get_ref<const std::string &>()) : QString();
}

} // namespace

MessageContent read_message_content(const QString &content_type, const QString &content) {
    if (content_type == QLatin1String("text"))
        return TextContent{content};
    if (content_type == QLatin1String("status") || content_type == QLatin1String("presence"))
        return TimelineNoteContent{};
    // Each type listed here needs its own branch below, or it falls through to the last return and
    // is read as an interaction.
    if (content_type != QLatin1String("image") && content_type != QLatin1String("file") &&
        content_type != QLatin1String("link") && content_type != REACTION_CONTENT_TYPE &&
        content_type != QLatin1String("action"))
        return UnknownContent{};

    const Json object = parsed_object(content);
    if (content_type == QLatin1String("image"))
        return PictureContent{text_member(object, "image_id"), text_member(object, "attachment_id"),
                              text_member(object, "download_path")};
    if (content_type == QLatin1String("file")) {
        const Json &size = json_member(object, "size");
        // json_integer alone would also take decimal text, so the check comes first: 2048 is kept,
        // "2048" gives no size.
        return FileContent{text_member(object, "file_id"), text_member(object, "file_name"),
                           size.is_number_integer() ? json_integer(size) : std::nullopt};
    }
    if (content_type == QLatin1String("link"))
        return LinkContent{text_member(object, "url")};
    if (content_type == REACTION_CONTENT_TYPE)
        return ReactionContent{text_member(object, REACTION_ID_KEY)};
    return InteractionContent{text_member(object, "action"),
                              skin_from_text(text_member(object, "initiator_skin"))};
}

} // namespace lintor

#pragma once

#include "common/skin.h"

#include <QString>

#include <optional>
#include <variant>

namespace lintor {

// A received message's content, read once by its content type. Every member is read leniently:
// what is missing or of the wrong type reads as empty, never as a failure. The values are not yet
// validated: whoever turns one into a file name, a request path or a link checks it first
// (validators.h). The message keeps its content text as well, for the store and the chat page.
struct TextContent {
    QString text;
    bool operator==(const TextContent &) const = default;
};
// "image": a picture whose file is fetched by its id.
struct PictureContent {
    QString image_id;
    QString attachment_id; // empty for a picture of the older direct-download form
    QString download_path;
    bool operator==(const PictureContent &) const = default;
};
struct FileContent {
    QString file_id;
    QString file_name;
    std::optional<qint64> size;
    bool operator==(const FileContent &) const = default;
};
struct LinkContent {
    QString url;
    bool operator==(const LinkContent &) const = default;
};
// "meme" on the wire.
struct ReactionContent {
    QString reaction_id;
    bool operator==(const ReactionContent &) const = default;
};
// "action" on the wire: a pet interaction and the character of whoever started it.
struct InteractionContent {
    QString action;
    std::optional<Skin> initiator;
    bool operator==(const InteractionContent &) const = default;
};
// "status" and "presence": timeline lines the server makes; the chat page words them.
struct TimelineNoteContent {
    bool operator==(const TimelineNoteContent &) const = default;
};
// A content type this client does not know: shown as its text.
struct UnknownContent {
    bool operator==(const UnknownContent &) const = default;
};

using MessageContent = std::variant<TextContent, PictureContent, FileContent, LinkContent, ReactionContent,
                                    InteractionContent, TimelineNoteContent, UnknownContent>;

// Reads `content` as its `content_type` says. Never throws.
MessageContent read_message_content(const QString &content_type, const QString &content);

} // namespace lintor

#pragma once

#include "common/message_status.h"
#include "common/protocol.h"

#include <QString>

namespace lintor {

// What the chat page keeps with every message row, and rebuilds the row from.
struct ChatRowRecord {
    QString message_id;
    QString content; // display text for events, the stored content otherwise
    bool own = false;
    MessageStatus status = MessageStatus::Delivered; // the row words it
    QString content_type = QStringLiteral("text");
    QString image_path; // local picture or reaction file shown; empty when none
};

// How a row is drawn: events stand centred without bubble; pictures and reactions sit in a
// bubble without background; everything else in a coloured bubble.
enum class RowShape { event, media, message };

inline RowShape row_shape(const QString &content_type) {
    if (content_type == QLatin1String("action") || content_type == QLatin1String("status") ||
        content_type == QLatin1String("presence"))
        return RowShape::event;
    if (content_type == REACTION_CONTENT_TYPE || content_type == QLatin1String("image"))
        return RowShape::media;
    return RowShape::message;
}

inline bool is_event_type(const QString &content_type) {
    return row_shape(content_type) == RowShape::event;
}

} // namespace lintor

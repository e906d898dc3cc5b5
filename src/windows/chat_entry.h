#pragma once

#include <QDateTime>

#include "common/message_status.h"
#include "windows/chat_reference.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace lintor {

// One message as the chat page shows it: the arguments of ChatPage::add_message.
struct ChatEntry {
    QString message_id;
    QString content; // display text for events, the stored content otherwise
    bool own = false;
    MessageStatus status = MessageStatus::Delivered;
    QString content_type = QStringLiteral("text");
    QString image_path;
    QString time_text;
    std::optional<ChatReference> reply;
};

// What turning a stored row into an entry needs from the session.
struct ChatEntrySource {
    std::optional<qint64> own_user_id;
    QString partner_role; // "brown", "white", or empty when unknown
    // Local file of a cached picture or reaction for an "image" or "meme" content; empty when none.
    std::function<QString(const QString &content_type, const QString &content)> picture_path;
};

// A row of the store's `messages` table (column names as keys) as the page shows it: actions
// as their timeline line, statuses and presence changes as event lines, the cached picture of
// images and reactions, the server time (or the local one) as time, the stored reply.
ChatEntry chat_entry_from_row(const QVariantMap &row, const ChatEntrySource &source);

// The event line of a "status" or "presence" message. `time_text` is appended to presence lines
// in local time when it reads as a time, shortened against `now` (local).
QString status_event_text(const QString &content_type, const QString &content, bool own,
                          const QString &partner_role, const QString &time_text,
                          const QDateTime &now = QDateTime::currentDateTime());

} // namespace lintor

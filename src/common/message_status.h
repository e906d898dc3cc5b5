#pragma once

#include <QString>

#include <optional>

namespace lintor {

// Where an own message stands; the texts are what the store keeps and the chat page shows.
enum class MessageStatus { Sending, Delivered, Failed };

QString message_status_text(MessageStatus status);
std::optional<MessageStatus> message_status_from_text(const QString &text);

} // namespace lintor

/*
 * Converts message states to text and back. Reading compares the text with what
 * message_status_text gives for each listed state, so both directions share one spelling; a new
 * state must join that list to be readable.
 */
#include "common/message_status.h"

namespace lintor {

QString message_status_text(MessageStatus status) {
    switch (status) {
    case MessageStatus::Sending:
        return QStringLiteral("sending");
    case MessageStatus::Failed:
        return QStringLiteral("failed");
    case MessageStatus::Delivered:
        break;
    }
    return QStringLiteral("delivered");
}

std::optional<MessageStatus> message_status_from_text(const QString &text) {
    for (MessageStatus status : {MessageStatus::Sending, MessageStatus::Delivered, MessageStatus::Failed}) {
        if (text == message_status_text(status))
            return status;
    }
    return std::nullopt;
}

} // namespace lintor

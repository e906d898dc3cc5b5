#pragma once

#include "common/json.h"

#include <QString>

#include <optional>

namespace lintor {

// What a message replies to, in either of its two forms: the server's reference (with
// "sender_id") or the page's own pending reference for a reply not yet echoed by the server
// (with "own"). Only images and files can be quoted; other kinds are carried but never shown.
struct ChatReference {
    QString message_id;
    QString content_type;
    QString content;
    std::optional<bool> own;
    std::optional<qint64> sender_id;

    // Absent unless `value` is an object with a non-empty "message_id".
    static std::optional<ChatReference> from_json(const Json &value);
    static std::optional<ChatReference> from_json_text(const QString &text);

    // The server form keeps "sender_id"; the pending form is written as
    // {"message_id", "content_type", "content", "own"}, the shape the store keeps until the
    // server's copy replaces it.
    Json to_json() const;

    // Own when marked so, or when the sender is the known own account.
    bool points_to_own(std::optional<qint64> own_user_id) const;
    bool is_quotable() const;
};

} // namespace lintor

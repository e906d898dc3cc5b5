#pragma once

#include "common/json.h"
#include "common/message_content.h"
#include "common/protocol.h"
#include "common/status_appearance.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <variant>

namespace lintor {

// The frames the server sends on the realtime channel, each read once where it arrives (the
// realtime worker's thread) into one of the records below; the rest of the program reads fields.
// Account ids are as json_integer() reads them (integers or their decimal text); which side of
// the couple an id names is for the account to say.

// A message as the server numbered it, its content typed.
struct ReceivedMessage {
    MessageEnvelope envelope;
    MessageContent content;
    bool operator==(const ReceivedMessage &) const = default;
};
// A message that cannot be read (MessageEnvelope::from_json refused it) but whose number can: it
// is neither stored nor shown, yet once the writes before it are in, the catch-up goes past its
// number instead of asking for it again and again. Numbers count only for their own
// conversation, hence its key.
struct UnreadableMessage {
    QString conversation_key;
    qint64 server_seq = 0;
    bool operator==(const UnreadableMessage &) const = default;
};
using IncomingMessage = std::variant<ReceivedMessage, UnreadableMessage>;

// "message.new".
struct MessageArrived {
    IncomingMessage message;
    bool operator==(const MessageArrived &) const = default;
};
// "message.sync.result": the catch-up list, in the server's order (empty when it sent none).
struct SyncResult {
    QList<IncomingMessage> messages;
    bool operator==(const SyncResult &) const = default;
};
// "message.ack": the server stored one of this client's messages.
struct MessageAcknowledged {
    QString message_id;
    qint64 server_seq = 0;
    QString server_received_at; // empty when the server gave no readable time
    bool operator==(const MessageAcknowledged &) const = default;
};
// "error": the server refused something this client sent, usually one message.
struct ServerError {
    QString code;                         // the server's name for the failure, e.g. "rejected"
    QString detail;                       // its user-facing text; empty when it gave none
    QString message_id;                   // the message it concerns; empty when it named none
    std::optional<qint64> retry_after_ms; // "rate_limited": when the account may send again
    bool operator==(const ServerError &) const = default;
};
// "auth.expired" / "auth.replaced", or the close codes that mean the same.
struct SessionEnded {
    enum class Reason { Expired, Replaced };
    Reason reason = Reason::Expired;
    bool operator==(const SessionEnded &) const = default;
};

// What one account shows of its status and picture. `status_code` is a valid code (normalize_status)
// or empty for none; `avatar` is absent for the default picture.
struct AccountLook {
    qint64 user_id = 0;
    QString status_code;
    StateAnimationOverrides state_animations;
    StatusLabels custom_statuses;
    std::optional<QString> avatar;
    bool operator==(const AccountLook &) const = default;
};

// "presence.changed"; the timeline line the server made of it, when it sent one.
struct PresenceChanged {
    qint64 user_id = 0;
    bool online = false;
    std::optional<IncomingMessage> timeline_message;
    bool operator==(const PresenceChanged &) const = default;
};
// "presence.snapshot": every account's look and who is online now.
struct PresenceSnapshot {
    QList<AccountLook> user_states;
    QList<qint64> online_user_ids;
    bool operator==(const PresenceSnapshot &) const = default;
};
// "status.changed"; `status_code` empty: the status was cleared (or is not one this client knows).
struct StatusChanged {
    qint64 user_id = 0;
    QString status_code;
    bool operator==(const StatusChanged &) const = default;
};
// "avatar.changed"; absent: back to the default picture.
struct AvatarChanged {
    qint64 user_id = 0;
    std::optional<QString> avatar;
    bool operator==(const AvatarChanged &) const = default;
};
// "state-gifs.changed": the animations chosen per state and the custom statuses.
struct StateAnimationsChanged {
    qint64 user_id = 0;
    StateAnimationOverrides state_animations;
    StatusLabels custom_statuses;
    bool operator==(const StateAnimationsChanged &) const = default;
};

// The frames about the accounts rather than the messages.
using AccountEvent =
    std::variant<PresenceChanged, PresenceSnapshot, StatusChanged, AvatarChanged, StateAnimationsChanged>;

using RealtimeEvent =
    std::variant<MessageArrived, SyncResult, MessageAcknowledged, ServerError, SessionEnded, AccountEvent>;

// Reads one received frame. Absent for a frame this client ignores: an unknown or missing
// "type", or a known one without what its meaning needs (an acknowledgement without a valid id
// and number, a frame about an account that names none, a message frame that holds neither a
// message nor a number, an error without its code). `problem` says what was left out of the
// frame, or the whole frame, and why (the first reason and how many more), without any of its
// content; it stays empty when nothing was, and for a type this client does not know. Never
// throws.
std::optional<RealtimeEvent> read_realtime_event(const Json &frame, QString *problem = nullptr);

} // namespace lintor

// Events cross from the worker's thread to the GUI thread in queued signals.
Q_DECLARE_METATYPE(lintor::RealtimeEvent)
Q_DECLARE_METATYPE(lintor::AccountEvent)
Q_DECLARE_METATYPE(lintor::ServerError)

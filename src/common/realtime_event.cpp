/*
 * Turns one JSON frame from the server into a typed event, or into nothing when the frame is of no
 * use. read_realtime_event makes a FrameReader for the call; read_frame picks the handler by the
 * frame's "type", and the handlers check members with the readers of protocol.h. Messages, whether
 * single, in a catch-up list or attached to a presence change, all go through incoming(). What is
 * left out is reported through note(), which keeps the first reason and counts the others, and
 * read() adds that count at the end.
 */
#include "common/realtime_event.h"

#include "common/vocabulary.h"

namespace lintor {
namespace {

// Longer than any code or detail the server writes; a longer one is not the server's.
constexpr size_t MAX_ERROR_CODE_BYTES = 64;
constexpr size_t MAX_ERROR_DETAIL_BYTES = 4096;

// Serves a single frame, since the count of further problems is never reset. The problem string
// belongs to the caller, may be null, and must start empty: note() takes text already in it for
// the first reason.
class FrameReader {
public:
    explicit FrameReader(QString *problem) : m_problem(problem) {}

    std::optional<RealtimeEvent> read(const Json &frame) {
        // The count is known only once the whole frame is read. Three bad items in a list give the
        // first one's reason and " (and 2 more)".
        std::optional<RealtimeEvent> event = read_frame(frame);
        // A catch-up list of junk is one line in the log, not one per item.
        if (m_problem && m_more_problems > 0)
            *m_problem += QStringLiteral(" (and %1 more)").arg(m_more_problems);
        return event;
    }

private:
    std::optional<RealtimeEvent> read_frame(const Json &frame) {
        const Json &type_value = json_member(frame, "type");
        // Covers a missing "type" as well. Like an unknown type at the end, it returns without a
        // note.
        if (!type_value.is_string())
            return std::nullopt;
        const std::string &type = type_value.get_ref<const std::string &>();
        if (type == "auth.expired")
            return SessionEnded{SessionEnded::Reason::Expired};
        if (type == "auth.replaced")
            return SessionEnded{SessionEnded::Reason::Replaced};
        if (type == "message.new") {
            std::optional<IncomingMessage> message = incoming(frame);
            if (!message)
                return std::nullopt;
            return MessageArrived{std::move(*message)};
        }
        // A missing or malformed list still yields a SyncResult, an empty one, so the answer to a
        // catch-up is not lost.
        if (type == "message.sync.result")
            return sync_result(json_member(frame, "messages"));
        if (type == "message.ack")
            return acknowledgement(frame);
        if (type == "error")
            return server_error(frame);
        // Account frames form a variant of their own inside RealtimeEvent, so the result is
        // unwrapped and wrapped again. A type added here also needs its branch in account_event().
        if (type == "presence.changed" || type == "presence.snapshot" || type == "status.changed" ||
            type == "avatar.changed" || type == "state-gifs.changed") {
            std::optional<AccountEvent> event = account_event(type, frame);
            if (!event)
                return std::nullopt;
            return RealtimeEvent(std::move(*event));
        }
        return std::nullopt;
    }

    void note(const QString &why) {
        if (!m_problem)
            return;
        if (m_problem->isEmpty())
            *m_problem = why;
        else
            ++m_more_problems;
    }

    // Has three outcomes: a readable message, an UnreadableMessage when only the number can be
    // used, or nothing. An envelope without content but with server_seq 42 gives an
    // UnreadableMessage numbered 42.
    std::optional<IncomingMessage> incoming(const Json &value) {
        QString why;
        std::optional<MessageEnvelope> envelope = MessageEnvelope::from_json(value, &why);
        if (envelope) {
            // Must stay a statement before the return: the envelope is moved from there, and its
            // type and text would be gone.
            MessageContent content = read_message_content(envelope->content_type, envelope->content);
            return ReceivedMessage{std::move(*envelope), std::move(content)};
        }
        note(QStringLiteral("skipped a received message: ") + why);
        const std::optional<qint64> seq = server_seq_of(json_member(value, "server_seq"));
        if (!seq)
            return std::nullopt;
        // The conversation id may be the very member that was refused, so the key is made from
        // whatever stands there.
        return UnreadableMessage{conversation_key(json_member(value, "conversation_id")), *seq};
    }

    SyncResult sync_result(const Json &messages) {
        SyncResult result;
        if (!messages.is_array())
            return result;
        for (const Json &message : messages) {
            // Items without a usable number drop out; the others keep their order.
            if (std::optional<IncomingMessage> read = incoming(message))
                result.messages.append(std::move(*read));
        }
        return result;
    }

    std::optional<RealtimeEvent> acknowledgement(const Json &frame) {
        const std::optional<QString> message_id = received_message_id(json_member(frame, "message_id"));
        const std::optional<qint64> seq = server_seq_of(json_member(frame, "server_seq"));
        if (!message_id || !seq) {
            // Without its number the acknowledgement cannot be stored; the acknowledgement timer and
            // the server's copy in a later catch-up settle the message instead.
            note(QStringLiteral("ignored an acknowledgement without a valid message id or number"));
            return std::nullopt;
        }
        // Only the id and the number are required; an unreadable time becomes empty.
        return MessageAcknowledged{
            *message_id, *seq, received_time(json_member(frame, "server_received_at")).value_or(QString())};
    }

    std::optional<RealtimeEvent> server_error(const Json &frame) {
        const Json &code = json_member(frame, "code");
        if (!code.is_string() || code.get_ref<const std::string &>().empty() ||
            code.get_ref<const std::string &>().size() > MAX_ERROR_CODE_BYTES) {
            note(QStringLiteral("ignored an error without a valid code"));
            return std::nullopt;
        }
        const Json &detail = json_member(frame, "detail");
        // An oversized or non-text detail is dropped alone, whereas a bad code above discards the
        // whole error.
        const bool detail_fits =
            detail.is_string() && detail.get_ref<const std::string &>().size() <= MAX_ERROR_DETAIL_BYTES;
        return ServerError{qstr(code.get_ref<const std::string &>()),
                           detail_fits ? qstr(detail.get_ref<const std::string &>()) : QString(),
                           received_message_id(json_member(frame, "message_id")).value_or(QString()),
                           json_integer(json_member(frame, "retry_after_ms"))};
    }

    // A code normalize_status does not accept ends up empty, the same as a cleared status.
    static QString status_code_of(const Json &code) {
        return code.is_string()
                   ? normalize_status(qstr(code.get_ref<const std::string &>())).value_or(QString())
                   : QString();
    }

    static std::optional<QString> avatar_of(const Json &avatar) {
        if (!avatar.is_string() || avatar.get_ref<const std::string &>().empty())
            return std::nullopt;
        return qstr(avatar.get_ref<const std::string &>());
    }

    std::optional<AccountEvent> account_event(const std::string &type, const Json &frame) {
        // A snapshot covers many accounts and has no "user_id" of its own, so it must branch off
        // before that check.
        if (type == "presence.snapshot")
            return snapshot(frame);
        const std::optional<qint64> user = json_integer(json_member(frame, "user_id"));
        if (!user) {
            note(QStringLiteral("ignored an account frame that names no account"));
            return std::nullopt;
        }
        if (type == "presence.changed") {
            const Json &online = json_member(frame, "online");
            // Anything but a JSON true counts as offline. The type test comes first because
            // get<bool>() throws on other types.
            PresenceChanged changed{*user, online.is_boolean() && online.get<bool>(), std::nullopt};
            // A bad timeline message does not undo the presence change: it is stored as unreadable
            // with its number, or left absent, and noted.
            if (const Json &timeline = json_member(frame, "timeline_message"); timeline.is_object())
                changed.timeline_message = incoming(timeline);
            return changed;
        }
        if (type == "status.changed")
            return StatusChanged{*user, status_code_of(json_member(frame, "status_code"))};
        if (type == "avatar.changed")
            return AvatarChanged{*user, avatar_of(json_member(frame, "avatar"))};
        // Reached only by "state-gifs.changed", as read_frame() lets no other type through to
        // here.
        return StateAnimationsChanged{*user, state_animation_overrides(json_member(frame, "state_gifs")),
                                      status_labels(json_member(frame, "custom_statuses"))};
    }

    // The two lists are read independently: either may be missing, and an account may stand in
    // just one. Entries without a readable account id are skipped without a note.
    PresenceSnapshot snapshot(const Json &frame) {
        PresenceSnapshot snapshot;
        if (const Json &states = json_member(frame, "user_states"); states.is_array()) {
            for (const Json &state : states) {
                const std::optional<qint64> user = json_integer(json_member(state, "user_id"));
                if (!user)
                    continue;
                snapshot.user_states.append(
                    AccountLook{*user, status_code_of(json_member(state, "status_code")),
                                state_animation_overrides(json_member(state, "state_gifs")),
                                status_labels(json_member(state, "custom_statuses")),
                                avatar_of(json_member(state, "avatar"))});
            }
        }
        if (const Json &online = json_member(frame, "online_user_ids"); online.is_array()) {
            for (const Json &id : online) {
                if (const std::optional<qint64> user = json_integer(id))
                    snapshot.online_user_ids.append(*user);
            }
        }
        return snapshot;
    }

    QString *m_problem;
    // Counts the reasons after the first, and stays zero when the caller passed no string.
    qsizetype m_more_problems = 0;
};

} // namespace

// A new reader for each call starts the count at zero.
std::optional<RealtimeEvent> read_realtime_event(const Json &frame, QString *problem) {
    return FrameReader(problem).read(frame);
}

} // namespace lintor

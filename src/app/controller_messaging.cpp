// Message traffic of an open conversation: the send procedure with its acknowledgement timers,
// retries, and the dispatch of every frame the realtime channel delivers.
#include "app/application_controller.h"

#include "app/main_window.h"
#include "common/client_config.h"
#include "common/protocol.h"
#include "common/vocabulary.h"
#include "net/realtime_worker.h"
#include "pet/pet_window.h"
#include "reactions/meme_matcher.h"
#include "store/local_store.h"
#include "windows/chat_entry.h"
#include "windows/chat_page.h"

#include <QDir>
#include <QTimer>

namespace lintor {
namespace {

// get<bool>() throws on another type, so the type is tested first; a missing member, null or the
// number 1 all count as false.
bool is_true(const Json &value) {
    return value.is_boolean() && value.get<bool>();
}

// Text that does not parse, or parses to something other than an object, gives an empty object, so
// callers can look up members without a check of their own.
Json parsed_object(const QString &content) {
    auto parsed = parse_json(content);
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

// A message without a content type is treated as plain text.
QString message_content_type(const Json &message) {
    const QString type = json_text(json_member(message, "content_type"));
    return type.isEmpty() ? QStringLiteral("text") : type;
}

// When the server took the message, or when it was made where the server does not say.
QString message_time(const Json &message) {
    const QString received = json_text(json_member(message, "server_received_at"));
    return received.isEmpty() ? json_text(json_member(message, "created_at")) : received;
}

// Keeps the state maps in m_user objects whatever a frame carries, null included.
Json object_or_empty(const Json &value) {
    return value.is_object() ? value : Json::object();
}

} // namespace

// Not a plain query: while an update runs it also shows a notice on the pet, so call it only in
// answer to something the user tried to do.
bool ApplicationController::sending_blocked() const {
    if (!m_update_in_progress)
        return false;
    m_pet->bubble().show_temporary_notice(QStringLiteral("正在更新，暂时不能互动"), 3000);
    return true;
}

// Without a partner or during an update the user is told why nothing goes out; without an account,
// a channel or a page the call returns silently.
void ApplicationController::send_message(const QString &content, const QString &reply_to_id) {
    if (!has_partner()) {
        m_pet->composer().show_pairing_hint(QStringLiteral("邀请 TA 后，就能把这句话送过去啦"));
        return;
    }
    if (sending_blocked())
        return;
    if (!m_user.is_object() || !m_realtime || !m_chat_page)
        return;
    Json reply = nullptr;
    if (!reply_to_id.isEmpty()) {
        // The quoted message must still be the one pending on the page. If the reference was
        // cleared or replaced in the meantime, nothing is sent, rather than a reply to the wrong
        // message.
        const std::optional<ChatReference> &pending = m_chat_page->pending_reference();
        if (!pending || pending->message_id != reply_to_id)
            return;
        reply = pending->to_json();
    }
    send_procedure(QStringLiteral("text"), content, content, reply);
    // Cleared only after the send, so each early return above leaves the reference in place.
    if (!reply_to_id.isEmpty())
        m_chat_page->clear_reference();
    m_pet->finish_local_send();
    // The partner's state is optional: only a known "offline" shows the notice, an unknown state
    // does not.
    if (m_pet->presence().partner_online() == std::optional<bool>(false))
        m_pet->bubble().show_temporary_notice(QStringLiteral("已保存，等对方上线后送达"), 3000);
}

// One new message id ties together the store row, the frame, the page row and the timer, which is
// how a later acknowledgement finds them all. `content` goes to the store and the server, `shown`
// only to the page. The caller must have checked m_realtime and m_chat_page, which are used here
// without a test.
void ApplicationController::send_procedure(const QString &content_type, const QString &content,
                                           const QString &shown, const Json &reply) {
    const QString message_id = new_message_id();
    const QString now = utc_now_iso();
    const Json conversation = json_member(m_user, "conversation_id");
    const qint64 sender = json_integer(json_member(m_user, "id")).value_or(0);
    m_store->save_pending(message_id, conversation_key(conversation), sender, content, now, content_type,
                          reply);
    // Stored first, so nothing is lost; queued before the page builds its row, so the frame does
    // not wait for widget work.
    MessageSend frame{
        message_id, conversation,
        now,        content_type,
        content,    reply.is_object() ? json_text(json_member(reply, "message_id")) : QString()};
    m_realtime->send_event(frame.to_json());
    m_chat_page->add_message(message_id, shown, true, QStringLiteral("sending"), content_type, QString(), now,
                             ChatReference::from_json(reply));
    start_ack_timer(message_id);
}

// Sends a stored message again under its old id, so the acknowledgement settles the existing row
// instead of creating a second message. Type and reply come from the store, the text from the
// caller, and the frame carries a fresh time.
void ApplicationController::retry_message(const QString &message_id, const QString &content) {
    if (sending_blocked())
        return;
    if (!m_user.is_object() || !m_realtime)
        return;
    const auto row = m_store->message(message_id);
    // A row from another conversation, such as one of a previous account, must not go out under
    // the current one.
    if (!row || row->value(QStringLiteral("conversation_id")).toString() != conversation_id_text())
        return;
    QString reply_to;
    // An empty or unreadable reply_json leaves reply_to empty, and the message goes out without a
    // quote.
    if (auto reply = parse_json(row->value(QStringLiteral("reply_json")).toString());
        reply && reply->is_object())
        reply_to = json_text(json_member(*reply, "message_id"));
    m_store->mark_sending(message_id);
    QString content_type = row->value(QStringLiteral("content_type")).toString();
    if (content_type.isEmpty())
        content_type = QStringLiteral("text");
    MessageSend frame{
        message_id, json_member(m_user, "conversation_id"), utc_now_iso(), content_type, content, reply_to};
    m_realtime->send_event(frame.to_json());
    start_ack_timer(message_id);
    m_pet->finish_local_send();
}

// take() removes the entry and gives null for an unknown id, so calling this for a message without
// a timer does nothing. The timer may be the one whose timeout is running right now, hence
// deleteLater().
void ApplicationController::drop_ack_timer(const QString &message_id) {
    if (QTimer *timer = m_ack_timers.take(message_id)) {
        timer->stop();
        timer->deleteLater();
    }
}

void ApplicationController::start_ack_timer(const QString &message_id) {
    // One timer per message: without this, the timeout of an earlier attempt could fail a retry
    // that is still waiting.
    drop_ack_timer(message_id);
    auto *timer = new QTimer(m_window.get());
    timer->setSingleShot(true);
    // With the default of 8000, a message is marked failed when no acknowledgement has come within
    // eight seconds.
    timer->setInterval(m_options.ack_timeout_ms);
    connect(timer, &QTimer::timeout, this, [this, message_id] { mark_message_failed(message_id); });
    m_ack_timers.insert(message_id, timer);
    timer->start();
}

// Runs when an acknowledgement timer fires. A message the store does not know leaves the page as
// it is.
void ApplicationController::mark_message_failed(const QString &message_id) {
    drop_ack_timer(message_id);
    m_store->mark_failed(message_id);
    // The store keeps a late acknowledgement's "delivered"; the page shows what the store holds.
    const auto row = m_store->message(message_id);
    if (m_chat_page && row && row->value(QStringLiteral("status")).toString() == QLatin1String("failed"))
        m_chat_page->update_message_status(message_id, QStringLiteral("failed"));
}

// Touches only the timer and the page. Callers write to the store first, through mark_ack() or
// save_server_message().
void ApplicationController::mark_message_delivered(const QString &message_id) {
    drop_ack_timer(message_id);
    if (m_chat_page)
        m_chat_page->update_message_status(message_id, QStringLiteral("delivered"));
}

// A message already on the page came back from the server: delivered, with the reply as the
// server resolved it.
void ApplicationController::confirm_shown_message(const QString &message_id, const Json &message) {
    mark_message_delivered(message_id);
    // A server message without a reply leaves the reference already shown in place.
    if (auto reference = ChatReference::from_json(json_member(message, "reply")))
        m_chat_page->set_message_reply(message_id, *reference);
}

void ApplicationController::end_session_by_frame(const QString &type) {
    // The logout comes first, so that nothing it changes on the pet can replace the notice.
    logout();
    m_pet->bubble().show_temporary_notice(type == QLatin1String("auth.replaced")
                                              ? QStringLiteral("账号已在其他设备登录，请重新登录")
                                              : QStringLiteral("登录已失效，请重新登录"),
                                          10000);
}

// Frames are dropped while no account or page exists, which lets the handlers below use both
// without a check. A type that matches no branch is ignored.
void ApplicationController::on_realtime_event(const Json &frame) {
    if (!m_user.is_object() || !m_chat_page)
        return;
    const QString type = json_text(json_member(frame, "type"));
    const QString own_id = own_id_text();
    // Gives the key prefix for m_user: with own id 7, a frame about user 9 writes
    // "partner_avatar". Any id other than the own one, a missing one included, counts as the
    // partner.
    const auto side_of = [&](const Json &user_id) {
        return json_text(user_id) == own_id ? std::string("own") : std::string("partner");
    };

    if (type == QLatin1String("auth.expired") || type == QLatin1String("auth.replaced")) {
        end_session_by_frame(type);
    } else if (type == QLatin1String("avatar.changed")) {
        m_user[side_of(json_member(frame, "user_id")) + "_avatar"] = json_member(frame, "avatar");
        apply_chat_avatars();
    } else if (type == QLatin1String("message.sync.result")) {
        const Json &messages = json_member(frame, "messages");
        if (messages.is_array()) {
            for (const Json &message : messages)
                _receive_synced_message(message);
        }
        // Only the first result of a session triggers the check, and it must follow the loop:
        // messages the server returned have been saved by then and should no longer be found as
        // "sending".
        if (!m_sync_result_seen) {
            m_sync_result_seen = true;
            fail_stale_sending_messages();
        }
    } else if (type == QLatin1String("message.new")) {
        _receive_message(frame, true);
    } else if (type == QLatin1String("message.ack")) {
        const QString message_id = json_text(json_member(frame, "message_id"));
        const Json &seq = json_member(frame, "server_seq");
        // A frame without a sequence number is recorded with 0.
        m_store->mark_ack(message_id, json_integer(seq).value_or(0),
                          json_text(json_member(frame, "server_received_at")));
        mark_message_delivered(message_id);
    } else if (type == QLatin1String("presence.changed")) {
        if (json_text(json_member(frame, "user_id")) == own_id)
            return;
        // The timeline entry is stored and shown, but with notify off it causes no pet reaction
        // and no unread count.
        const Json &timeline = json_member(frame, "timeline_message");
        if (timeline.is_object())
            _receive_message(timeline, false);
        m_pet->presence().set_partner_online(is_true(json_member(frame, "online")));
    } else if (type == QLatin1String("presence.snapshot")) {
        const Json &states = json_member(frame, "user_states");
        if (states.is_array()) {
            // Each listed user's values are replaced, not merged: a member the snapshot leaves out
            // becomes null, or an empty object for the two maps. Users not listed keep what they
            // had.
            for (const Json &state : states) {
                const std::string side = side_of(json_member(state, "user_id"));
                m_user[side + "_status"] = json_member(state, "status_code");
                m_user[side + "_state_gifs"] = object_or_empty(json_member(state, "state_gifs"));
                m_user[side + "_custom_statuses"] = object_or_empty(json_member(state, "custom_statuses"));
                m_user[side + "_avatar"] = json_member(state, "avatar");
            }
        }
        apply_chat_avatars();
        apply_account_statuses();
        // An absent or empty list means the partner is offline. With own id 7, [7] gives false and
        // [7, 9] gives true.
        bool partner_online = false;
        const Json &online = json_member(frame, "online_user_ids");
        if (online.is_array()) {
            for (const Json &id : online) {
                if (json_text(id) != own_id)
                    partner_online = true;
            }
        }
        m_pet->presence().set_partner_online(partner_online);
    } else if (type == QLatin1String("state-gifs.changed")) {
        const std::string side = side_of(json_member(frame, "user_id"));
        m_user[side + "_state_gifs"] = object_or_empty(json_member(frame, "state_gifs"));
        m_user[side + "_custom_statuses"] = object_or_empty(json_member(frame, "custom_statuses"));
        apply_account_statuses();
    } else if (type == QLatin1String("status.changed")) {
        const Json &code = json_member(frame, "status_code");
        if (side_of(json_member(frame, "user_id")) == "own") {
            m_user["own_status"] = code;
            // m_user keeps the code as received, while the profile gets the normalized one, or an
            // empty string when it is not recognized.
            m_pet->profile().set_own_status(normalize_status(json_text(code)).value_or(QString()));
        } else {
            m_user["partner_status"] = code;
            m_pet->profile().set_partner_status(normalize_status(json_text(code)).value_or(QString()), true);
        }
    }
}

// Converts for display only; the store keeps the raw content. Actions and status entries read
// differently depending on which side they came from.
QString ApplicationController::shown_content(const QString &content_type, const QString &content, bool own,
                                             const Json &message) const {
    if (content_type == QLatin1String("action"))
        return interaction_text(content, own);
    if (content_type == QLatin1String("status") || content_type == QLatin1String("presence"))
        return status_event_text(message, own);
    return content;
}

// Builds a row from a server message, so the page must exist. The time is the server's where
// given, unlike send_procedure(), which uses the local clock.
void ApplicationController::add_entry_to_page(const Json &message, bool own, const QString &status) {
    const QString content_type = message_content_type(message);
    const QString content = json_text(json_member(message, "content"));
    m_chat_page->add_message(json_text(json_member(message, "message_id")),
                             shown_content(content_type, content, own, message), own, status, content_type,
                             QString(), message_time(message),
                             ChatReference::from_json(json_member(message, "reply")));
}

// Handles one live message: store first, then the page, then the pet. With `notify` off it stops
// after the page.
void ApplicationController::_receive_message(const Json &message, bool notify) {
    if (!message.is_object())
        return;
    m_store->save_server_message(message);
    const QString message_id = json_text(json_member(message, "message_id"));
    const bool own = json_text(json_member(message, "sender_id")) == own_id_text();
    const QString content_type = message_content_type(message);

    if (content_type == QLatin1String("status") || content_type == QLatin1String("presence")) {
        // The same presence entry can arrive both live and through a sync; a second copy adds no
        // row.
        if (content_type == QLatin1String("presence") && m_chat_page->has_message(message_id))
            return;
        if (own)
            mark_message_delivered(message_id);
        add_entry_to_page(message, own, QStringLiteral("delivered"));
        return;
    }
    if (own) {
        // An own message coming back serves as its acknowledgement: the timer stops, the row turns
        // delivered, and the pet does not react.
        confirm_shown_message(message_id, message);
        return;
    }
    add_entry_to_page(message, false, QStringLiteral("delivered"));
    if (!notify)
        return;

    const QString content = json_text(json_member(message, "content"));
    if (content_type == QLatin1String("action")) {
        const Json parsed = parsed_object(content);
        const QString action = json_text(json_member(parsed, "action"));
        const std::optional<Skin> initiator =
            skin_from_text(json_text(json_member(parsed, "initiator_skin")));
        // Both the action and the skin must be known; otherwise the row stays on the page without
        // an animation. Actions and memes do not raise the unread count.
        if (find_interaction(action) && initiator)
            m_pet->play_interaction(action, *initiator);
    } else if (content_type == QLatin1String("image")) {
        m_pet->play_image_receive(skin_from_text(json_text(json_member(m_user, "partner_role"))));
        count_unread();
    } else if (content_type == QLatin1String("meme")) {
        const QString meme_id = json_text(json_member(parsed_object(content), "meme_id"));
        // The lookup uses the pet's own skin, not the sender's. Without a match the pet stays
        // still and the row gets no picture.
        if (const auto match = m_meme_matcher->reaction_by_id(meme_id, skin_text(m_pet->profile().skin()))) {
            // A relative path is resolved through asset_path(), an absolute one is used as it is.
            const QString path =
                QDir::isAbsolutePath(match->file_path) ? match->file_path : asset_path(match->file_path);
            m_pet->play_meme(path);
            m_chat_page->set_message_image(message_id, path);
        }
    } else if (content_type == QLatin1String("file")) {
        m_pet->show_message(QStringLiteral("TA 给你发了一个文件"));
        count_unread();
    } else if (content_type == QLatin1String("link")) {
        m_pet->show_message(QStringLiteral("TA 给你分享了一个链接"));
        count_unread();
    } else {
        // Takes text and any type not named above. Only this branch updates
        // m_latest_remote_message_id.
        m_pet->show_message(content);
        m_latest_remote_message_id = message_id;
        count_unread();
    }
}

void ApplicationController::count_unread() {
    // The window must be both visible and active for a message to count as read; one open behind
    // another program still adds to the count.
    if (m_window->isVisible() && m_window->isActiveWindow())
        return;
    m_unread += 1;
    m_pet->presence().set_unread(m_unread);
}

// The quiet counterpart of _receive_message() for catch-up: it saves and shows, but never plays an
// animation or counts unread, so a long backlog does not set off the pet.
void ApplicationController::_receive_synced_message(const Json &message) {
    if (!message.is_object())
        return;
    m_store->save_server_message(message);
    if (!m_user.is_object() || !m_chat_page)
        return;
    const QString message_id = json_text(json_member(message, "message_id"));
    // A message that is already shown, for example one received live before the sync, is confirmed
    // in place instead of added twice.
    if (m_chat_page->has_message(message_id)) {
        confirm_shown_message(message_id, message);
        return;
    }
    const bool own = json_text(json_member(message, "sender_id")) == own_id_text();
    add_entry_to_page(message, own, QStringLiteral("delivered"));
}

// Own messages left "sending" by an earlier run have no timer. Once the first catch-up of the
// session is in, any of them the server did not return never reached it: mark them failed so
// the user can retry instead of waiting forever.
void ApplicationController::fail_stale_sending_messages() {
    for (const StoreRow &row :
         m_store->messages_in_status(conversation_id_text(), QStringLiteral("sending"))) {
        const QString message_id = row.value(QStringLiteral("message_id")).toString();
        // A running timer means the message was sent in this run and still has time to be
        // acknowledged, so its own timeout decides. Rows from another sender are left alone.
        if (row.value(QStringLiteral("sender_id")).toString() != own_id_text() ||
            m_ack_timers.contains(message_id))
            continue;
        m_store->mark_failed(message_id);
        m_chat_page->update_message_status(message_id, QStringLiteral("failed"));
    }
}

QString ApplicationController::status_event_text(const Json &message, bool own) const {
    // The leading :: is needed: inside the class the plain name would find this method and not the
    // free function.
    return ::lintor::status_event_text(json_text(json_member(message, "content_type")),
                                       json_text(json_member(message, "content")), own,
                                       json_text(json_member(m_user, "partner_role")), message_time(message));
}

void ApplicationController::on_local_typing(bool typing) {
    if (typing)
        m_pet->expressions().start_typing();
    else
        m_pet->expressions().stop_typing();
}

// The counter and the pet's badge are reset together; otherwise the next message would continue
// from the old number.
void ApplicationController::clear_unread() {
    m_unread = 0;
    m_pet->presence().set_unread(0);
}

} // namespace lintor

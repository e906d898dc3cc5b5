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
#include <QLoggingCategory>
#include <QTimer>

#include <memory>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcMessaging, "lintor.messaging")

// Shown once when the message traffic's writes have waited for a while.
const QString STORE_STALLED_NOTICE = QStringLiteral("本机聊天记录暂时无法保存，恢复后会自动补存");
constexpr int STORE_STALLED_NOTICE_MS = 6000;

bool is_true(const Json &value) {
    return value.is_boolean() && value.get<bool>();
}

Json parsed_object(const QString &content) {
    auto parsed = parse_json(content);
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

// The account a frame is about: an integer, or its decimal text; absent otherwise.
std::optional<qint64> user_id_of(const Json &frame) {
    return json_integer(json_member(frame, "user_id"));
}

// When the server took the message, or when it was made where the server does not say.
QString message_time(const Json &message) {
    const QString received = json_text(json_member(message, "server_received_at"));
    return received.isEmpty() ? json_text(json_member(message, "created_at")) : received;
}

Json object_or_empty(const Json &value) {
    return value.is_object() ? value : Json::object();
}

Json text_or_null(const Json &value) {
    return value.is_string() ? value : Json();
}

} // namespace

bool ApplicationController::sending_blocked() const {
    if (!m_update_in_progress)
        return false;
    m_pet->show_temporary_notice(QStringLiteral("正在更新，暂时不能互动"), 3000);
    return true;
}

void ApplicationController::wire_store_writes() {
    m_store_writes = std::make_unique<StoreWriteQueue>(*m_store, m_options.store_writes);
    connect(m_store_writes.get(), &StoreWriteQueue::stalled, this,
            [this] { m_pet->show_temporary_notice(STORE_STALLED_NOTICE, STORE_STALLED_NOTICE_MS); });
    connect(m_store_writes.get(), &StoreWriteQueue::drained, this, &ApplicationController::apply_catch_up);
}

void ApplicationController::send_message(const QString &content, const QString &reply_to_id) {
    if (!has_partner()) {
        m_pet->show_pairing_hint(QStringLiteral("邀请 TA 后，就能把这句话送过去啦"));
        return;
    }
    if (sending_blocked())
        return;
    if (!m_user.is_object() || !m_realtime || !m_chat_page)
        return;
    Json reply = nullptr;
    if (!reply_to_id.isEmpty()) {
        const std::optional<ChatReference> &pending = m_chat_page->pending_reference();
        if (!pending || pending->message_id != reply_to_id)
            return;
        reply = pending->to_json();
    }
    send_procedure(QStringLiteral("text"), content, content, reply);
    if (!reply_to_id.isEmpty())
        m_chat_page->clear_reference();
    m_pet->finish_local_send();
    if (m_pet->partner_online() == std::optional<bool>(false))
        m_pet->show_temporary_notice(QStringLiteral("已保存，等对方上线后送达"), 3000);
}

void ApplicationController::send_procedure(const QString &content_type, const QString &content,
                                           const QString &shown, const Json &reply) {
    const QString message_id = new_message_id();
    const QString now = utc_now_iso();
    const Json conversation = json_member(m_user, "conversation_id");
    const qint64 sender = json_integer(json_member(m_user, "id")).value_or(0);
    // Stored first, so nothing is lost; a busy store keeps the write and makes it later, and the
    // server's copy comes back with the catch-up should the program end before.
    m_store_writes->submit([=, key = conversation_key(conversation)](LocalStore &store) {
        store.save_pending(message_id, key, sender, content, now, content_type, reply);
    });
    // Queued before the page builds its row, so the frame does not wait for widget work.
    MessageSend frame{
        message_id, conversation,
        now,        content_type,
        content,    reply.is_object() ? json_text(json_member(reply, "message_id")) : QString()};
    m_realtime->send_event(frame.to_json());
    m_chat_page->add_message(message_id, shown, true, QStringLiteral("sending"), content_type, QString(), now,
                             ChatReference::from_json(reply));
    start_ack_timer(message_id);
}

void ApplicationController::retry_message(const QString &message_id, const QString &content) {
    if (sending_blocked())
        return;
    if (!m_user.is_object() || !m_realtime)
        return;
    std::optional<StoreRow> row;
    try {
        row = m_store->message(message_id);
    } catch (const StoreError &error) {
        qCWarning(lcMessaging) << "Could not read a message to retry:" << error.message();
        if (m_chat_page)
            m_chat_page->update_message_status(message_id, QStringLiteral("failed"));
        return;
    }
    if (!row || row->value(QStringLiteral("conversation_id")).toString() != conversation_id_text())
        return;
    QString reply_to;
    if (auto reply = parse_json(row->value(QStringLiteral("reply_json")).toString());
        reply && reply->is_object())
        reply_to = json_text(json_member(*reply, "message_id"));
    m_store_writes->submit([message_id](LocalStore &store) { store.mark_sending(message_id); });
    QString content_type = row->value(QStringLiteral("content_type")).toString();
    if (content_type.isEmpty())
        content_type = QStringLiteral("text");
    MessageSend frame{
        message_id, json_member(m_user, "conversation_id"), utc_now_iso(), content_type, content, reply_to};
    m_realtime->send_event(frame.to_json());
    start_ack_timer(message_id);
    m_pet->finish_local_send();
}

void ApplicationController::drop_ack_timer(const QString &message_id) {
    if (QTimer *timer = m_ack_timers.take(message_id)) {
        timer->stop();
        timer->deleteLater();
    }
}

void ApplicationController::start_ack_timer(const QString &message_id) {
    drop_ack_timer(message_id);
    auto *timer = new QTimer(m_window.get());
    timer->setSingleShot(true);
    timer->setInterval(m_options.ack_timeout_ms);
    connect(timer, &QTimer::timeout, this, [this, message_id] { mark_message_failed(message_id); });
    m_ack_timers.insert(message_id, timer);
    timer->start();
}

void ApplicationController::mark_message_failed(const QString &message_id) {
    drop_ack_timer(message_id);
    m_store_writes->submit([message_id](LocalStore &store) { store.mark_failed(message_id); });
    // Like the store, the page fails only a message still "sending": a late acknowledgement or the
    // server's copy made it "delivered" in both.
    if (!m_chat_page)
        return;
    const std::optional<ChatRowRecord> record = m_chat_page->message_record(message_id);
    if (record && record->status == QLatin1String("sending"))
        m_chat_page->update_message_status(message_id, QStringLiteral("failed"));
}

void ApplicationController::mark_message_delivered(const QString &message_id) {
    drop_ack_timer(message_id);
    if (m_chat_page)
        m_chat_page->update_message_status(message_id, QStringLiteral("delivered"));
}

// A message already on the page came back from the server: delivered, with the reply as the
// server resolved it.
void ApplicationController::confirm_shown_message(const MessageEnvelope &message) {
    mark_message_delivered(message.message_id);
    if (auto reference = ChatReference::from_json(message.reply))
        m_chat_page->set_message_reply(message.message_id, *reference);
}

void ApplicationController::end_session_by_frame(const QString &type) {
    logout();
    m_pet->show_temporary_notice(type == QLatin1String("auth.replaced")
                                     ? QStringLiteral("账号已在其他设备登录，请重新登录")
                                     : QStringLiteral("登录已失效，请重新登录"),
                                 10000);
}

void ApplicationController::on_realtime_event(const Json &frame) {
    // The last line of defence of a slot: whatever a frame holds, it never ends the program.
    try {
        handle_realtime_event(frame);
    } catch (const std::exception &error) {
        qCWarning(lcMessaging) << "A realtime frame could not be handled:" << error.what();
    }
}

void ApplicationController::handle_realtime_event(const Json &frame) {
    if (!m_user.is_object() || !m_chat_page)
        return;
    const QString type = json_text(json_member(frame, "type"));
    const std::optional<qint64> own_id = json_integer(json_member(m_user, "id"));
    // Frames about an account name it; one that names none changes nothing.
    const auto side_of = [&](const Json &about) -> std::optional<std::string> {
        const std::optional<qint64> user = user_id_of(about);
        if (!user)
            return std::nullopt;
        return user == own_id ? std::string("own") : std::string("partner");
    };

    if (type == QLatin1String("auth.expired") || type == QLatin1String("auth.replaced")) {
        end_session_by_frame(type);
    } else if (type == QLatin1String("avatar.changed")) {
        if (const auto side = side_of(frame)) {
            m_user[*side + "_avatar"] = text_or_null(json_member(frame, "avatar"));
            apply_chat_avatars();
        }
    } else if (type == QLatin1String("message.sync.result")) {
        const Json &messages = json_member(frame, "messages");
        if (messages.is_array()) {
            for (const Json &message : messages)
                _receive_synced_message(message);
        }
        if (!m_sync_result_seen) {
            m_sync_result_seen = true;
            fail_stale_sending_messages();
        }
    } else if (type == QLatin1String("message.new")) {
        _receive_message(frame, true);
    } else if (type == QLatin1String("message.ack")) {
        on_message_ack(frame);
    } else if (type == QLatin1String("presence.changed")) {
        const auto side = side_of(frame);
        if (side != "partner")
            return;
        const Json &timeline = json_member(frame, "timeline_message");
        if (timeline.is_object())
            _receive_message(timeline, false);
        m_pet->set_partner_online(is_true(json_member(frame, "online")));
    } else if (type == QLatin1String("presence.snapshot")) {
        const Json &states = json_member(frame, "user_states");
        if (states.is_array()) {
            for (const Json &state : states) {
                const auto side = side_of(state);
                if (!side)
                    continue;
                m_user[*side + "_status"] = text_or_null(json_member(state, "status_code"));
                m_user[*side + "_state_gifs"] = object_or_empty(json_member(state, "state_gifs"));
                m_user[*side + "_custom_statuses"] = object_or_empty(json_member(state, "custom_statuses"));
                m_user[*side + "_avatar"] = text_or_null(json_member(state, "avatar"));
            }
        }
        apply_chat_avatars();
        apply_account_statuses();
        bool partner_online = false;
        const Json &online = json_member(frame, "online_user_ids");
        if (online.is_array()) {
            for (const Json &id : online) {
                const std::optional<qint64> user = json_integer(id);
                if (user && user != own_id)
                    partner_online = true;
            }
        }
        m_pet->set_partner_online(partner_online);
    } else if (type == QLatin1String("state-gifs.changed")) {
        if (const auto side = side_of(frame)) {
            m_user[*side + "_state_gifs"] = object_or_empty(json_member(frame, "state_gifs"));
            m_user[*side + "_custom_statuses"] = object_or_empty(json_member(frame, "custom_statuses"));
            apply_account_statuses();
        }
    } else if (type == QLatin1String("status.changed")) {
        const auto side = side_of(frame);
        if (!side)
            return;
        const Json code = text_or_null(json_member(frame, "status_code"));
        const QString status = normalize_status(json_text(code)).value_or(QString());
        if (*side == "own") {
            m_user["own_status"] = code;
            m_pet->set_own_status(status);
        } else {
            m_user["partner_status"] = code;
            m_pet->set_partner_status(status, true);
        }
    }
}

void ApplicationController::on_message_ack(const Json &frame) {
    const std::optional<QString> message_id = received_message_id(json_member(frame, "message_id"));
    const std::optional<qint64> seq = server_seq_of(json_member(frame, "server_seq"));
    if (!message_id || !seq) {
        // Without its number the acknowledgement cannot be stored; the timer and the server's copy
        // in a later catch-up settle the message instead.
        qCWarning(lcMessaging) << "Ignored an acknowledgement without a valid message id or number";
        return;
    }
    const QString time = received_time(json_member(frame, "server_received_at")).value_or(QString());
    auto found = std::make_shared<bool>(false);
    write_received([id = *message_id, seq = *seq, time,
                    found](LocalStore &store) { *found = store.mark_ack(id, seq, time); },
                   *seq, found);
    mark_message_delivered(*message_id);
}

// A received message as it may be stored and shown: absent, and logged without its content,
// when it lacks what the store needs or belongs to another conversation.
std::optional<MessageEnvelope> ApplicationController::accepted_message(const Json &message) {
    QString problem;
    std::optional<MessageEnvelope> envelope = MessageEnvelope::from_json(message, &problem);
    // A number of another conversation says nothing about this one's position.
    const bool this_conversation =
        conversation_key(json_member(message, "conversation_id")) == conversation_id_text();
    if (!envelope) {
        qCWarning(lcMessaging) << "Skipped a received message:" << problem;
        // Skipped for good: once the writes before it are in, the catch-up goes past its number
        // instead of asking for it again and again.
        const std::optional<qint64> seq = server_seq_of(json_member(message, "server_seq"));
        if (seq && this_conversation)
            write_received([](LocalStore &) {}, *seq);
        return std::nullopt;
    }
    if (!this_conversation) {
        qCWarning(lcMessaging) << "Skipped a received message of another conversation";
        return std::nullopt;
    }
    return envelope;
}

// True when the message is new to the store, false when it was there already; absent when the
// store could not say now (the write is kept for later, or was dropped and comes back with a
// catch-up).
std::optional<bool> ApplicationController::store_received_message(const MessageEnvelope &message) {
    auto inserted = std::make_shared<std::optional<bool>>();
    write_received([message, inserted](LocalStore &store) { *inserted = store.save_server_message(message); },
                   message.server_seq);
    return *inserted;
}

// Writes in order with every other message write. Once done, the number counts for the catch-up
// position, unless `counts` says the write found nothing to change, or the write came after one
// that was dropped: past that one the position waits for the server to be asked again.
void ApplicationController::write_received(std::function<void(LocalStore &)> write, qint64 server_seq,
                                           std::shared_ptr<bool> counts) {
    const QPointer<RealtimeWorker> worker = m_realtime;
    const bool after_loss = m_catch_up.worker == worker && m_catch_up.lost;
    m_store_writes->submit(
        std::move(write), [this, worker, server_seq, counts, after_loss](StoreWriteQueue::Result result) {
            const bool handled =
                !after_loss && (result == StoreWriteQueue::Result::Refused ||
                                (result == StoreWriteQueue::Result::Written && (!counts || *counts)));
            note_catch_up(worker, server_seq, handled, result == StoreWriteQueue::Result::Dropped);
        });
}

void ApplicationController::note_catch_up(const QPointer<RealtimeWorker> &worker, qint64 server_seq,
                                          bool handled, bool lost) {
    if (!worker || worker != m_realtime)
        return;
    if (m_catch_up.worker != worker)
        m_catch_up = CatchUp{worker, 0, false};
    if (lost)
        m_catch_up.lost = true;
    else if (handled)
        m_catch_up.handled = std::max(m_catch_up.handled, server_seq);
    apply_catch_up();
}

// The position moves only while no write waits, so it never passes a message still unwritten;
// after dropped writes the server is asked again for everything past it.
void ApplicationController::apply_catch_up() {
    if (!m_realtime || m_catch_up.worker != m_realtime || !m_store_writes->idle())
        return;
    m_realtime->advance_after_seq(m_catch_up.handled);
    if (m_catch_up.lost) {
        m_catch_up.lost = false;
        m_realtime->send_event(Json{{"type", "message.sync"}, {"after_seq", m_realtime->after_seq()}});
    }
}

QString ApplicationController::shown_content(const MessageEnvelope &message, bool own) const {
    if (message.content_type == QLatin1String("action"))
        return interaction_text(message.content, own);
    if (message.content_type == QLatin1String("status") || message.content_type == QLatin1String("presence"))
        return ::lintor::status_event_text(message.content_type, message.content, own,
                                           json_text(json_member(m_user, "partner_role")),
                                           message.server_received_at);
    return message.content;
}

void ApplicationController::add_entry_to_page(const MessageEnvelope &message, bool own,
                                              const QString &status) {
    m_chat_page->add_message(message.message_id, shown_content(message, own), own, status,
                             message.content_type, QString(), message.server_received_at,
                             ChatReference::from_json(message.reply));
}

void ApplicationController::_receive_message(const Json &frame, bool notify) {
    const std::optional<MessageEnvelope> received = accepted_message(frame);
    if (!received)
        return;
    const MessageEnvelope &message = *received;
    const QString &message_id = message.message_id;
    // A message id is shown and announced once, however often and by whichever path it comes:
    // what the page shows, or the store held before, came already.
    const bool shown = m_chat_page->has_message(message_id);
    const bool came_before = store_received_message(message) == std::optional<bool>(false);
    const bool own = std::optional<qint64>(message.sender_id) == json_integer(json_member(m_user, "id"));
    const QString &content_type = message.content_type;

    if (content_type == QLatin1String("status") || content_type == QLatin1String("presence")) {
        if (own)
            mark_message_delivered(message_id);
        if (!shown && !came_before)
            add_entry_to_page(message, own, QStringLiteral("delivered"));
        return;
    }
    if (own) {
        confirm_shown_message(message);
        return;
    }
    if (shown) {
        confirm_shown_message(message);
        return;
    }
    if (came_before)
        return;
    add_entry_to_page(message, false, QStringLiteral("delivered"));
    if (!notify)
        return;

    const QString &content = message.content;
    if (content_type == QLatin1String("action")) {
        const Json parsed = parsed_object(content);
        const QString action = json_text(json_member(parsed, "action"));
        if (find_interaction(action))
            m_pet->play_interaction(action, json_text(json_member(parsed, "initiator_skin")));
    } else if (content_type == QLatin1String("image")) {
        m_pet->play_image_receive(json_text(json_member(m_user, "partner_role")));
        count_unread();
    } else if (content_type == QLatin1String("meme")) {
        const QString meme_id = json_text(json_member(parsed_object(content), "meme_id"));
        if (const auto match = m_meme_matcher->reaction_by_id(meme_id, m_pet->skin())) {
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
        m_pet->show_message(content);
        m_latest_remote_message_id = message_id;
        count_unread();
    }
}

void ApplicationController::count_unread() {
    if (m_window->isVisible() && m_window->isActiveWindow())
        return;
    m_unread += 1;
    m_pet->set_unread(m_unread);
}

void ApplicationController::_receive_synced_message(const Json &frame) {
    const std::optional<MessageEnvelope> received = accepted_message(frame);
    if (!received)
        return;
    const MessageEnvelope &message = *received;
    const bool shown = m_chat_page->has_message(message.message_id);
    const bool came_before = store_received_message(message) == std::optional<bool>(false);
    if (shown) {
        confirm_shown_message(message);
        return;
    }
    // Known to the store but not on the page: older than the history shown, so not added at its end.
    if (came_before)
        return;
    const bool own = std::optional<qint64>(message.sender_id) == json_integer(json_member(m_user, "id"));
    add_entry_to_page(message, own, QStringLiteral("delivered"));
}

// Own messages left "sending" by an earlier run have no timer. Once the first catch-up of the
// session is in, any of them the server did not return never reached it: mark them failed so
// the user can retry instead of waiting forever.
void ApplicationController::fail_stale_sending_messages() {
    QList<StoreRow> rows;
    try {
        rows = m_store->messages_in_status(conversation_id_text(), QStringLiteral("sending"));
    } catch (const StoreError &error) {
        qCWarning(lcMessaging) << "Could not read the messages still sending:" << error.message();
        return;
    }
    for (const StoreRow &row : std::as_const(rows)) {
        const QString message_id = row.value(QStringLiteral("message_id")).toString();
        if (row.value(QStringLiteral("sender_id")).toString() != own_id_text() ||
            m_ack_timers.contains(message_id))
            continue;
        m_store_writes->submit([message_id](LocalStore &store) { store.mark_failed(message_id); });
        m_chat_page->update_message_status(message_id, QStringLiteral("failed"));
    }
}

QString ApplicationController::status_event_text(const Json &message, bool own) const {
    return ::lintor::status_event_text(json_text(json_member(message, "content_type")),
                                       json_text(json_member(message, "content")), own,
                                       json_text(json_member(m_user, "partner_role")), message_time(message));
}

void ApplicationController::on_local_typing(bool typing) {
    if (typing)
        m_pet->start_typing();
    else
        m_pet->stop_typing();
}

void ApplicationController::clear_unread() {
    m_unread = 0;
    m_pet->set_unread(0);
}

} // namespace lintor

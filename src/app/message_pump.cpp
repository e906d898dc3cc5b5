#include "app/message_pump.h"

#include "app/app_texts.h"
#include "app/message_preview.h"
#include "app/session.h"
#include "app/update_send_block.h"
#include "common/bidi_text.h"
#include "common/client_config.h"
#include "common/protocol.h"
#include "common/vocabulary.h"
#include "net/connection_failure.h"
#include "net/realtime_worker.h"
#include "pet/pet_window.h"
#include "reactions/reaction_matcher.h"
#include "store/local_store.h"
#include "windows/chat_entry.h"
#include "windows/chat_page.h"

#include <QDir>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcMessaging, "lintor.messaging")

// A message the server asks us to slow down for goes again after the wait it names, within these
// bounds, at most this many times before it is failed like any unanswered message.
constexpr int MAX_RESENDS = 20;
constexpr qint64 RESEND_WAIT_MS = 1000;
constexpr qint64 MAX_RESEND_WAIT_MS = 30000;
constexpr int MAX_DETAIL_CHARS = 120;
constexpr int SEND_REFUSED_NOTICE_MS = 6000;

} // namespace

MessagePump::MessagePump(LocalStore &store, Session &session, ReactionMatcher &matcher,
                         UpdateSendBlock &send_block, PetWindow *pet, QString ws_url, Timing timing,
                         QObject *parent)
    : QObject(parent), m_store(store), m_session(session), m_reaction_matcher(matcher),
      m_send_block(send_block), m_pet(pet), m_ws_url(std::move(ws_url)), m_timing(timing),
      m_store_writes(std::make_unique<StoreWriteQueue>(store, timing.store_writes)) {
    connect(m_store_writes.get(), &StoreWriteQueue::stalled, this,
            [this] { m_pet->show_notice(STORE_STALLED.text, STORE_STALLED.duration_ms); });
    connect(m_store_writes.get(), &StoreWriteQueue::drained, this, &MessagePump::apply_catch_up);
}

MessagePump::~MessagePump() {
    _stop_realtime();
    // Retiring realtime workers are children: they must have ended before they are deleted.
    for (QThread *worker : findChildren<QThread *>(Qt::FindDirectChildrenOnly))
        worker->wait();
}

void MessagePump::open(ChatPage *page, QWidget *chat_window) {
    _stop_realtime();
    m_chat_page = page;
    m_chat_window = chat_window;
    const std::optional<Account> &account = m_session.account();
    if (!page || !account || !m_session.token())
        return;

    ChatEntrySource source;
    source.own_user_id = page->own_user_id();
    source.partner_role = account->partner.role;
    source.picture_path = m_picture_path;
    // A store that cannot answer now (another process holds it, the file is damaged) costs the
    // page its history and the catch-up its position: the server then sends the conversation
    // from its start, and what arrives is shown and written as the store allows.
    QList<StoreRow> history;
    qint64 resume_after = 0;
    try {
        m_store.with_lock_wait(LocalStore::GUI_WAIT, [&] {
            history = m_store.history(account->conversation_key());
            resume_after = m_store.last_server_seq(account->conversation_key());
        });
    } catch (const StoreError &error) {
        qCWarning(lcMessaging) << "Could not read the stored history:" << error.message();
        history.clear();
        resume_after = 0;
    }
    page->add_history(history, source);

    m_sync_result_seen = false;
    const QString worker_token = *m_session.token();
    auto *worker = new RealtimeWorker(m_ws_url, worker_token, resume_after, this);
    m_realtime = worker;
    connect(worker, &RealtimeWorker::event_received, this, [this, worker_token](const RealtimeEvent &event) {
        if (m_session.token() && *m_session.token() == worker_token)
            on_realtime_event(event);
    });
    connect(worker, &RealtimeWorker::connection_changed, this, &MessagePump::on_connection_changed);
    connect(worker, &RealtimeWorker::connection_error, this, &MessagePump::on_connection_error);
    worker->start();
}

void MessagePump::_stop_realtime() {
    RealtimeWorker *worker = m_realtime;
    if (!worker)
        return;
    m_realtime = nullptr;
    worker->stop();
    disconnect(worker, &RealtimeWorker::event_received, nullptr, nullptr);
    disconnect(worker, &RealtimeWorker::connection_changed, nullptr, nullptr);
    disconnect(worker, &RealtimeWorker::connection_error, nullptr, nullptr);
    if (worker->isFinished()) {
        delete worker;
        return;
    }
    m_retiring_realtime.append(worker);
    connect(worker, &QThread::finished, this, [this, worker] {
        m_retiring_realtime.removeAll(worker);
        worker->deleteLater();
    });
}

void MessagePump::close() {
    _stop_realtime();
    stop_ack_timers();
}

void MessagePump::stop() {
    _stop_realtime();
}

void MessagePump::stop_ack_timers() {
    for (QTimer *timer : std::as_const(m_ack_timers)) {
        timer->stop();
        timer->deleteLater();
    }
    m_ack_timers.clear();
    m_outgoing.clear();
}

void MessagePump::on_connection_changed(bool connected) {
    if (m_chat_page)
        m_chat_page->set_connection_text(connected ? CONNECTED_TEXT : RECONNECTING_TEXT);
    // Presence travels on this channel: while it is down, the partner's last known presence says
    // nothing any more. Back up, the server's snapshot tells it anew.
    m_pet->show_connection_lost(!connected);
}

void MessagePump::on_connection_error(const ConnectionFailure &failure) {
    if (m_chat_page)
        m_chat_page->set_connection_text(CONNECTION_FAILED_PREFIX + failure.text());
    emit refused(failure);
}

bool MessagePump::ready_to_send() const {
    return m_session.account() && m_realtime && m_chat_page;
}

void MessagePump::send_interaction(const QString &action) {
    const Interaction *interaction = find_interaction(action);
    if (!m_session.has_partner()) {
        if (interaction) {
            m_pet->play_interaction(action, m_pet->own_skin());
            m_pet->show_notice(INTERACTION_PREVIEW.text, INTERACTION_PREVIEW.duration_ms);
        }
        return;
    }
    if (!interaction || m_send_block.blocks_sending() || !ready_to_send())
        return;
    const Skin skin = m_session.account()->own_skin();
    const Json content = Json::object({{"action", ustr(action)}, {"initiator_skin", ustr(skin_text(skin))}});
    const QString text = dump_json_qstring(content);
    send_procedure(QStringLiteral("action"), text, interaction_text(text, true), nullptr);
    m_pet->play_interaction(action, skin);
}

void MessagePump::send_link_message(const QString &raw_url) {
    if (!m_session.has_partner()) {
        m_pet->show_pairing_hint();
        return;
    }
    const QString url = raw_url.trimmed();
    const QUrl parsed(url);
    const QString scheme = parsed.scheme();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || parsed.host().isEmpty()) {
        m_pet->finish_image_send(false, LINK_INVALID_TEXT);
        return;
    }
    if (m_send_block.blocks_sending()) {
        m_pet->finish_image_send(false, UPDATE_BLOCKS_SENDING.text);
        return;
    }
    if (!ready_to_send()) {
        m_pet->finish_image_send(false, LINK_NEEDS_PARTNER_TEXT);
        return;
    }
    const QString content = dump_json_qstring(Json::object({{"url", ustr(url)}}));
    send_procedure(QStringLiteral("link"), content, content, nullptr);
    m_pet->finish_image_send(true, LINK_SENT_TEXT);
}

void MessagePump::send_message(const QString &content, const QString &reply_to_id) {
    if (!m_session.has_partner()) {
        m_pet->show_pairing_hint(PAIRING_HINT_FOR_MESSAGE);
        return;
    }
    if (m_send_block.blocks_sending() || !ready_to_send())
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
        m_pet->show_notice(SAVED_UNTIL_ONLINE.text, SAVED_UNTIL_ONLINE.duration_ms);
}

bool MessagePump::send_attachment_message(const QString &content_type, const QString &content,
                                          const QString &picture_path) {
    if (!m_session.has_partner() || m_send_block.paused() || !ready_to_send())
        return false;
    send_procedure(content_type, content, content, nullptr, picture_path);
    return true;
}

void MessagePump::send_reaction(const QString &reaction_id, const QString &picture_path) {
    if (!m_session.has_partner() || m_send_block.paused() || !ready_to_send())
        return;
    const QString content = dump_json_qstring(Json::object({{REACTION_ID_KEY, ustr(reaction_id)}}));
    send_procedure(REACTION_CONTENT_TYPE, content, content, nullptr, picture_path);
}

void MessagePump::send_procedure(const QString &content_type, const QString &content, const QString &shown,
                                 const Json &reply, const QString &picture_path) {
    const QString message_id = new_message_id();
    const QString now = utc_now_iso();
    const Json conversation = m_session.account()->conversation_id;
    const qint64 sender = m_session.account()->own.id.value_or(0);
    // Stored first, so nothing is lost; a busy store keeps the write and makes it later, and the
    // server's copy comes back with the catch-up should the program end before.
    m_store_writes->submit([=, key = conversation_key(conversation)](LocalStore &store) {
        store.save_pending(message_id, key, sender, content, now, content_type, reply);
    });
    // Queued before the page builds its row, so the frame does not wait for widget work.
    send_frame(MessageSend{message_id, conversation, now, content_type, content,
                           reply.is_object() ? json_text(json_member(reply, "message_id")) : QString()});
    m_chat_page->add_message(message_id, shown, true, MessageStatus::Sending, content_type, picture_path, now,
                             ChatReference::from_json(reply));
}

void MessagePump::retry_message(const QString &message_id, const QString &content) {
    if (!m_session.account() || !m_realtime)
        return;
    std::optional<StoreRow> row;
    try {
        row = m_store.with_lock_wait(LocalStore::GUI_WAIT, [&] { return m_store.message(message_id); });
    } catch (const StoreError &error) {
        qCWarning(lcMessaging) << "Could not read a message to retry:" << error.message();
        if (m_chat_page)
            m_chat_page->update_message_status(message_id, MessageStatus::Failed);
        return;
    }
    if (!row ||
        row->value(QStringLiteral("conversation_id")).toString() != m_session.account()->conversation_key())
        return;
    QString reply_to;
    if (auto reply = parse_json(row->value(QStringLiteral("reply_json")).toString());
        reply && reply->is_object())
        reply_to = json_text(json_member(*reply, "message_id"));
    m_store_writes->submit([message_id](LocalStore &store) { store.mark_sending(message_id); });
    QString content_type = row->value(QStringLiteral("content_type")).toString();
    if (content_type.isEmpty())
        content_type = QStringLiteral("text");
    send_frame(MessageSend{message_id, m_session.account()->conversation_id, utc_now_iso(), content_type,
                           content, reply_to});
    m_pet->finish_local_send();
}

void MessagePump::send_frame(const MessageSend &frame) {
    m_outgoing.insert(frame.message_id, Outgoing{frame});
    m_realtime->send_event(frame.to_json());
    start_ack_timer(frame.message_id);
}

// The server refused a message of ours. Refused for its speed, the message goes again once the
// server says it may, and the user sees it still sending; refused for anything else (a daily
// quota, a bad reply), it failed, and the pet says why.
void MessagePump::on_send_refused(const ServerError &error) {
    if (error.message_id.isEmpty())
        return;
    const auto outgoing = m_outgoing.find(error.message_id);
    if (outgoing == m_outgoing.end())
        return;
    if (error.code == QLatin1String("rate_limited") && outgoing->resends < MAX_RESENDS && m_realtime) {
        ++outgoing->resends;
        const qint64 wait =
            std::clamp<qint64>(error.retry_after_ms.value_or(RESEND_WAIT_MS), 50, MAX_RESEND_WAIT_MS);
        drop_ack_timer(error.message_id);
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(int(wait));
        connect(timer, &QTimer::timeout, this, [this, id = error.message_id] {
            const auto again = m_outgoing.constFind(id);
            if (again == m_outgoing.cend() || !m_realtime)
                return;
            m_realtime->send_event(again->frame.to_json());
            start_ack_timer(id);
        });
        m_ack_timers.insert(error.message_id, timer);
        timer->start();
        return;
    }
    mark_message_failed(error.message_id);
    const QString detail = error.detail.trimmed();
    m_pet->show_notice(detail.isEmpty() ? SEND_REFUSED_TEXT : isolated_text(detail.left(MAX_DETAIL_CHARS)),
                       SEND_REFUSED_NOTICE_MS);
}

void MessagePump::drop_ack_timer(const QString &message_id) {
    if (QTimer *timer = m_ack_timers.take(message_id)) {
        timer->stop();
        timer->deleteLater();
    }
}

void MessagePump::start_ack_timer(const QString &message_id) {
    drop_ack_timer(message_id);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_timing.ack_timeout_ms);
    connect(timer, &QTimer::timeout, this, [this, message_id] { mark_message_failed(message_id); });
    m_ack_timers.insert(message_id, timer);
    timer->start();
}

void MessagePump::mark_message_failed(const QString &message_id) {
    drop_ack_timer(message_id);
    m_outgoing.remove(message_id);
    m_store_writes->submit([message_id](LocalStore &store) { store.mark_failed(message_id); });
    // Like the store, the page fails only a message still "sending": a late acknowledgement or the
    // server's copy made it "delivered" in both.
    if (!m_chat_page)
        return;
    const std::optional<ChatRowRecord> record = m_chat_page->message_record(message_id);
    if (record && record->status == MessageStatus::Sending)
        m_chat_page->update_message_status(message_id, MessageStatus::Failed);
}

void MessagePump::mark_message_delivered(const QString &message_id) {
    drop_ack_timer(message_id);
    m_outgoing.remove(message_id);
    if (m_chat_page)
        m_chat_page->update_message_status(message_id, MessageStatus::Delivered);
}

// A message already on the page came back from the server: delivered, with the reply as the
// server resolved it.
void MessagePump::confirm_shown_message(const MessageEnvelope &message) {
    mark_message_delivered(message.message_id);
    if (auto reference = ChatReference::from_json(message.reply))
        m_chat_page->set_message_reply(message.message_id, *reference);
}

void MessagePump::on_realtime_event(const RealtimeEvent &event) {
    // The last line of defence of a slot: whatever a frame holds, it never ends the program.
    try {
        handle_realtime_event(event);
    } catch (const std::exception &error) {
        qCWarning(lcMessaging) << "A realtime frame could not be handled:" << error.what();
    }
}

void MessagePump::handle_realtime_event(const RealtimeEvent &event) {
    std::optional<Account> &account = m_session.account();
    if (!account || !m_chat_page)
        return;
    if (const auto *ended = std::get_if<SessionEnded>(&event)) {
        emit ended_by_server(ended->reason);
    } else if (const auto *sync = std::get_if<SyncResult>(&event)) {
        for (const IncomingMessage &message : sync->messages)
            _receive_synced_message(message);
        if (!m_sync_result_seen) {
            m_sync_result_seen = true;
            fail_stale_sending_messages();
        }
    } else if (const auto *arrived = std::get_if<MessageArrived>(&event)) {
        _receive_message(arrived->message, true);
    } else if (const auto *ack = std::get_if<MessageAcknowledged>(&event)) {
        on_message_ack(*ack);
    } else if (const auto *error = std::get_if<ServerError>(&event)) {
        on_send_refused(*error);
        emit server_error_received(*error);
    } else if (const auto *about_account = std::get_if<AccountEvent>(&event)) {
        // The line the server made of the partner's presence belongs to the timeline, before the
        // presence itself changes.
        const auto *presence = std::get_if<PresenceChanged>(about_account);
        if (presence && presence->timeline_message &&
            account->side_of(presence->user_id) == &account->partner)
            _receive_message(*presence->timeline_message, false);
        emit account_event_received(*about_account);
    }
}

void MessagePump::on_message_ack(const MessageAcknowledged &ack) {
    auto found = std::make_shared<bool>(false);
    write_received([id = ack.message_id, seq = ack.server_seq, time = ack.server_received_at,
                    found](LocalStore &store) { *found = store.mark_ack(id, seq, time); },
                   ack.server_seq, found);
    mark_message_delivered(ack.message_id);
}

// A received message as it may be stored and shown: null when the worker could not read it or it
// belongs to another conversation.
const ReceivedMessage *MessagePump::accepted_message(const IncomingMessage &incoming) {
    const QString own_conversation = m_session.account()->conversation_key();
    if (const auto *unreadable = std::get_if<UnreadableMessage>(&incoming)) {
        // Skipped for good: once the writes before it are in, the catch-up goes past its number
        // instead of asking for it again and again. A number of another conversation says nothing
        // about this one's position.
        if (unreadable->conversation_key == own_conversation)
            write_received([](LocalStore &) {}, unreadable->server_seq);
        return nullptr;
    }
    const ReceivedMessage &received = std::get<ReceivedMessage>(incoming);
    if (conversation_key(received.envelope.conversation_id) != own_conversation) {
        qCWarning(lcMessaging) << "Skipped a received message of another conversation";
        return nullptr;
    }
    return &received;
}

// True when the message is new to the store, false when it was there already; absent when the
// store could not say now (the write is kept for later, or was dropped and comes back with a
// catch-up).
std::optional<bool> MessagePump::store_received_message(const MessageEnvelope &message) {
    auto inserted = std::make_shared<std::optional<bool>>();
    write_received([message, inserted](LocalStore &store) { *inserted = store.save_server_message(message); },
                   message.server_seq);
    return *inserted;
}

// Writes in order with every other message write. Once done, the number counts for the catch-up
// position, unless `counts` says the write found nothing to change, or the write came after one
// that was dropped: past that one the position waits for the server to be asked again.
void MessagePump::write_received(std::function<void(LocalStore &)> write, qint64 server_seq,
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

void MessagePump::note_catch_up(const QPointer<RealtimeWorker> &worker, qint64 server_seq, bool handled,
                                bool lost) {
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
void MessagePump::apply_catch_up() {
    if (!m_realtime || m_catch_up.worker != m_realtime || !m_store_writes->idle())
        return;
    m_realtime->advance_after_seq(m_catch_up.handled);
    if (m_catch_up.lost) {
        m_catch_up.lost = false;
        m_realtime->send_event(Json{{"type", "message.sync"}, {"after_seq", m_realtime->after_seq()}});
    }
}

QString MessagePump::shown_content(const MessageEnvelope &message, bool own) const {
    if (message.content_type == QLatin1String("action"))
        return interaction_text(message.content, own);
    if (message.content_type == QLatin1String("status") || message.content_type == QLatin1String("presence"))
        return ::lintor::status_event_text(message.content_type, message.content, own,
                                           m_session.account()->partner.role, message.server_received_at);
    return message.content;
}

void MessagePump::add_entry_to_page(const MessageEnvelope &message, bool own, MessageStatus status) {
    m_chat_page->add_message(message.message_id, shown_content(message, own), own, status,
                             message.content_type, QString(), message.server_received_at,
                             ChatReference::from_json(message.reply));
    if (message.content_type == REACTION_CONTENT_TYPE)
        emit reaction_row_added(message.message_id, message.content);
}

void MessagePump::_receive_message(const IncomingMessage &incoming, bool notify) {
    const ReceivedMessage *received = accepted_message(incoming);
    if (!received)
        return;
    const MessageEnvelope &message = received->envelope;
    const QString &message_id = message.message_id;
    // A message id is shown and announced once, however often and by whichever path it comes:
    // what the page shows, or the store held before, came already.
    const bool shown = m_chat_page->has_message(message_id);
    const bool came_before = store_received_message(message) == std::optional<bool>(false);
    const bool own = std::optional<qint64>(message.sender_id) == m_session.account()->own.id;
    const MessageContent &typed = received->content;

    if (std::holds_alternative<TimelineNoteContent>(typed)) {
        if (own)
            mark_message_delivered(message_id);
        if (!shown && !came_before)
            add_entry_to_page(message, own, MessageStatus::Delivered);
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
    add_entry_to_page(message, false, MessageStatus::Delivered);
    if (!notify)
        return;

    const QString &content = message.content;
    if (const auto *interaction = std::get_if<InteractionContent>(&typed)) {
        const QString &action = interaction->action;
        const std::optional<Skin> &initiator = interaction->initiator;
        if (find_interaction(action) && initiator)
            m_pet->play_interaction(action, *initiator);
    } else if (std::holds_alternative<PictureContent>(typed)) {
        emit image_received(message_id, content, true);
        count_unread(message);
    } else if (std::holds_alternative<ReactionContent>(typed)) {
        // Fetching the file may take the network: the reactions' collaborator does it off this thread.
        emit reaction_received(message_id, content);
    } else if (const auto *file = std::get_if<FileContent>(&typed)) {
        m_pet->show_file_message(RECEIVED_FILE_TEXT, file->file_name);
        count_unread(message);
    } else if (std::holds_alternative<LinkContent>(typed)) {
        m_pet->show_message(RECEIVED_LINK_TEXT);
        count_unread(message);
    } else {
        m_pet->show_message(content);
        count_unread(message);
        if (const auto *text = std::get_if<TextContent>(&typed))
            emit partner_text_received(message_id, text->text);
    }
}

void MessagePump::count_unread(const MessageEnvelope &message) {
    if (m_chat_window && m_chat_window->isVisible() && m_chat_window->isActiveWindow())
        return;
    m_unread += 1;
    m_pet->show_unread(m_unread);
    emit unread_changed(m_unread);
    emit partner_message_counted(message_preview(message.content_type, message.content));
}

void MessagePump::_receive_synced_message(const IncomingMessage &incoming) {
    const ReceivedMessage *received = accepted_message(incoming);
    if (!received)
        return;
    const MessageEnvelope &message = received->envelope;
    const bool shown = m_chat_page->has_message(message.message_id);
    const bool came_before = store_received_message(message) == std::optional<bool>(false);
    if (shown) {
        confirm_shown_message(message);
        return;
    }
    // Known to the store but not on the page: older than the history shown, so not added at its end.
    if (came_before)
        return;
    const bool own = std::optional<qint64>(message.sender_id) == m_session.account()->own.id;
    add_entry_to_page(message, own, MessageStatus::Delivered);
    if (!own && message.content_type == QLatin1String("image"))
        emit image_received(message.message_id, message.content, false);
}

// Own messages left "sending" by an earlier run have no timer. Once the first catch-up of the
// session is in, any of them the server did not return never reached it: mark them failed so
// the user can retry instead of waiting forever.
void MessagePump::fail_stale_sending_messages() {
    QList<StoreRow> rows;
    try {
        rows = m_store.with_lock_wait(LocalStore::GUI_WAIT, [&] {
            return m_store.messages_in_status(m_session.account()->conversation_key(),
                                              message_status_text(MessageStatus::Sending));
        });
    } catch (const StoreError &error) {
        qCWarning(lcMessaging) << "Could not read the messages still sending:" << error.message();
        return;
    }
    for (const StoreRow &row : std::as_const(rows)) {
        const QString message_id = row.value(QStringLiteral("message_id")).toString();
        if (row.value(QStringLiteral("sender_id")).toString() != m_session.account()->own_id_text() ||
            m_ack_timers.contains(message_id))
            continue;
        m_store_writes->submit([message_id](LocalStore &store) { store.mark_failed(message_id); });
        m_chat_page->update_message_status(message_id, MessageStatus::Failed);
    }
}

void MessagePump::on_local_typing(bool typing) {
    if (typing)
        m_pet->follow_chat_typing(true);
    else
        m_pet->follow_chat_typing(false);
}

void MessagePump::clear_unread() {
    const bool changed = m_unread != 0;
    m_unread = 0;
    m_pet->show_unread(0);
    if (changed)
        emit unread_changed(0);
}

} // namespace lintor

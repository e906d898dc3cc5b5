#pragma once

#include "common/json.h"
#include "common/message_status.h"
#include "common/protocol.h"
#include "common/realtime_event.h"
#include "store/store_write_queue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWidget;

namespace lintor {

class ChatPage;
class LocalStore;
class ReactionMatcher;
class PetWindow;
class RealtimeWorker;
class Session;
class UpdateSendBlock;
struct ConnectionFailure;

// The message traffic of the open conversation: the realtime worker of the session, sending with
// its acknowledgement timers and retries, receiving and the catch-up position, the unread count,
// and the queue that writes all of it to the store in order. It reads the session's account; the
// chat page it shows messages on is lent by its owner for as long as the conversation is open.
//
// Signals: `account_event_received(event)` for each frame of the current session about the
// accounts rather than the messages (for AccountSync); `server_error_received(error)` when the
// server refused something sent; `ended_by_server(reason)` when the server ended the session
// ("auth.expired", "auth.replaced" or their close codes); `refused(failure)` when the
// realtime channel could not be opened; `unread_changed(count)` whenever the unread count changes;
// `partner_message_counted(preview)` for each partner message that raised it (see message_preview);
// `partner_text_received` and `reaction_received` for the reactions' collaborator.
class MessagePump : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int ack_timeout_ms = 8000;
        StoreWriteTiming store_writes;
    };

    MessagePump(LocalStore &store, Session &session, ReactionMatcher &matcher, UpdateSendBlock &send_block,
                PetWindow *pet, QString ws_url, Timing timing, QObject *parent = nullptr);
    ~MessagePump() override;

    // Starts the realtime worker of the session's conversation, showing messages on `page`.
    void open(ChatPage *page, QWidget *chat_window);
    // Ends the conversation's traffic: the realtime worker and every acknowledgement timer.
    void close();
    // Stops the realtime worker only: the program is quitting.
    void stop();

    void send_message(const QString &content, const QString &reply_to_id = {});
    void retry_message(const QString &message_id, const QString &content);
    void send_interaction(const QString &action);
    void send_link_message(const QString &url);
    // Sends an uploaded picture or file ("image", "file") whose content is the attachment's
    // metadata; the page shows `picture_path` with it. False when no conversation is open.
    bool send_attachment_message(const QString &content_type, const QString &content,
                                 const QString &picture_path = {});
    // Finds the cached picture of an "image" history row; set by the picture messages.
    void set_picture_path_provider(
        std::function<QString(const QString &content_type, const QString &content)> provider) {
        m_picture_path = std::move(provider);
    }
    // A reaction chosen in the picker; `picture` is its cached file for the chat page, or empty.
    void send_reaction(const QString &reaction_id, const QString &picture);
    void on_local_typing(bool typing);
    void clear_unread();

    int unread() const { return m_unread; }
    RealtimeWorker *realtime() const { return m_realtime; }

signals:
    void account_event_received(const lintor::AccountEvent &event);
    void server_error_received(const lintor::ServerError &error);
    void ended_by_server(lintor::SessionEnded::Reason reason);
    // A partner's picture arrived (`show_preview` for a new one, not for a catch-up); shown on the
    // page without its file, which the picture messages fetch.
    void image_received(const QString &message_id, const QString &content, bool show_preview);
    void refused(const lintor::ConnectionFailure &failure);
    void unread_changed(int count);
    void partner_message_counted(const QString &preview);
    // A new message of the partner, announced once: a text (for the automatic reaction) and a
    // reaction (to fetch and play).
    void partner_text_received(const QString &message_id, const QString &text);
    void reaction_received(const QString &message_id, const QString &content);
    // A reaction row was put on the page without its file (a catch-up or a live message); the
    // reactions in the history fetch it.
    void reaction_row_added(const QString &message_id, const QString &content);

private:
    void _stop_realtime();
    void stop_ack_timers();
    void send_procedure(const QString &content_type, const QString &content, const QString &shown_content,
                        const Json &reply, const QString &picture_path = {});
    void send_frame(const MessageSend &frame);
    void start_ack_timer(const QString &message_id);
    void drop_ack_timer(const QString &message_id);
    void on_send_refused(const ServerError &error);
    void mark_message_failed(const QString &message_id);
    void mark_message_delivered(const QString &message_id);
    void on_realtime_event(const RealtimeEvent &event);
    void handle_realtime_event(const RealtimeEvent &event);
    void on_message_ack(const MessageAcknowledged &ack);
    void on_connection_changed(bool connected);
    void on_connection_error(const ConnectionFailure &failure);
    void _receive_message(const IncomingMessage &incoming, bool notify);
    void _receive_synced_message(const IncomingMessage &incoming);
    const ReceivedMessage *accepted_message(const IncomingMessage &incoming);
    std::optional<bool> store_received_message(const MessageEnvelope &message);
    void write_received(std::function<void(LocalStore &)> write, qint64 server_seq,
                        std::shared_ptr<bool> counts = nullptr);
    void note_catch_up(const QPointer<RealtimeWorker> &worker, qint64 server_seq, bool handled, bool lost);
    void apply_catch_up();
    void add_entry_to_page(const MessageEnvelope &message, bool own, MessageStatus status);
    void confirm_shown_message(const MessageEnvelope &message);
    QString shown_content(const MessageEnvelope &message, bool own) const;
    void count_unread(const MessageEnvelope &message);
    void fail_stale_sending_messages();
    bool ready_to_send() const;

    LocalStore &m_store;
    Session &m_session;
    ReactionMatcher &m_reaction_matcher;
    UpdateSendBlock &m_send_block;
    PetWindow *m_pet;
    QString m_ws_url;
    Timing m_timing;
    // The message traffic's writes; destroyed before the store.
    std::unique_ptr<StoreWriteQueue> m_store_writes;
    QPointer<ChatPage> m_chat_page;
    QPointer<QWidget> m_chat_window;
    RealtimeWorker *m_realtime = nullptr;
    QList<RealtimeWorker *> m_retiring_realtime;
    bool m_sync_result_seen = false;
    // How far the current worker's catch-up may move: the highest number of a received message or
    // acknowledgement written (or refused for good) since that worker started. `lost`: a write was
    // dropped meanwhile, so the position stays put and a catch-up is asked for once the queue is
    // idle.
    struct CatchUp {
        QPointer<RealtimeWorker> worker;
        qint64 handled = 0;
        bool lost = false;
    } m_catch_up;
    // Per message still waiting for its acknowledgement: the timer that fails it (or, after the
    // server asked us to slow down, the one that sends it again), and the frame sent.
    QHash<QString, QTimer *> m_ack_timers;
    struct Outgoing {
        MessageSend frame;
        int resends = 0;
    };
    QHash<QString, Outgoing> m_outgoing;
    std::function<QString(const QString &, const QString &)> m_picture_path;
    int m_unread = 0;
};

} // namespace lintor

#pragma once

#include "common/client_config.h"
#include "common/json.h"
#include "common/protocol.h"
#include "store/store_write_queue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QApplication;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QThread;
class QMenu;
class QAction;

namespace lintor {

class ApiClient;
class AvatarUpdateWorker;
class ChatPage;
class CredentialStore;
struct ConnectionFailure;
class FileTransferBridge;
class ImageTransferBridge;
class ImageViewer;
class LocalStore;
class MainWindow;
class MemeCatalogBridge;
class MemeMatcher;
class PetPlaceRegistry;
class PatientKeyring;
class PetWindow;
class RealtimeWorker;
class SecretBackend;
class SessionValidationWorker;
class StatusUpdateWorker;

// The one owner of the running program: the REST client, the local store, the reaction matcher,
// the windows, the pet, the tray and all timers for the whole run; the session, the chat page and
// the realtime worker per session. Its behaviour is spread over one source file per concern:
// start-up and shutdown (application_controller.cpp), session (controller_session.cpp),
// messaging (controller_messaging.cpp), tray, windows and status (controller_tray.cpp),
// reactions and interactions (controller_reactions.cpp), pictures and files
// (controller_attachments.cpp).
class ApplicationController : public QObject {
    Q_OBJECT
public:
    // Hooks that tests use to run the controller against a local server quickly.
    struct Options {
        int session_check_interval_ms = 30000;
        int ack_timeout_ms = 8000;
        // Where the copies record their pets' places; empty: PetPlaceRegistry::default_folder().
        QString pet_places_dir;
        // Stands in for the platform keyring when set.
        std::function<std::unique_ptr<SecretBackend>()> keyring;
        // How long a keyring may stay silent before it counts as refusing for the session.
        std::chrono::milliseconds keyring_patience{20000};
        StoreWriteTiming store_writes;
    };

    // Throws (ValueError, StoreError) when the data folder or the database cannot be opened.
    explicit ApplicationController(QApplication *app, Options options);
    explicit ApplicationController(QApplication *app) : ApplicationController(app, Options{}) {}
    ~ApplicationController() override;

    // --- start-up and shutdown
    void handle_activation(const QString &payload);
    void quit();
    void _shutdown(std::function<void()> on_ready);
    void _stop_realtime();
    bool quitting() const { return m_quitting; }

    // --- session
    void restore_session();
    void _validate_session(const QString &token, const QString &source);
    void check_inactive_session();
    void on_authenticated(const QString &token, const Json &user);
    void apply_account_roles();
    void apply_account_statuses();
    void open_chat_session();
    bool has_partner() const;
    void logout();
    void on_connection_changed(bool connected);
    void on_connection_error(const ConnectionFailure &failure);

    // --- messaging
    void send_message(const QString &content, const QString &reply_to_id = {});
    void retry_message(const QString &message_id, const QString &content);
    void start_ack_timer(const QString &message_id);
    void mark_message_failed(const QString &message_id);
    void mark_message_delivered(const QString &message_id);
    void on_realtime_event(const Json &frame);
    QString status_event_text(const Json &message, bool own) const;
    void on_local_typing(bool typing);
    void clear_unread();

    // --- tray, windows, status, avatar
    void create_tray();
    void notify_hidden();
    void show_chat();
    void _present_chat_window(int attempt = 0);
    void _recover_chat_window_position();
    void on_macos_application_state_changed(Qt::ApplicationState state);
    void restore_hidden_macos_pet();
    void show_pet();
    void hide_pet();
    void toggle_pet_visibility();
    void name_windows_for_instance();
    void keep_pet_apart_from_other_copies();
    void open_account_website(const QString &path = QStringLiteral("/login/"));
    QString account_website_link(const QString &path) const;
    void open_pairing();
    void set_own_status(const QString &code);
    void on_status_updated(const Json &record);
    void apply_chat_avatars();
    void update_avatar(const QString &choice);

    // --- reactions and interactions
    void send_interaction(const QString &action);
    void send_manual_meme(const QString &meme_id);
    void set_language_driven_enabled(bool enabled);
    void refresh_meme_catalog();

    // --- pictures and files (sent once their transfer exists; until then a notice)
    void send_pasted_image();
    void send_dropped_image(const QString &path);
    void send_remote_image(const QString &url);
    void send_dropped_file(const QString &path);
    void send_link_message(const QString &url);
    void open_local_image(const QString &path);

    // Read access for tests and the concerns.
    PetWindow *pet() const { return m_pet; }
    MainWindow *window() const { return m_window.get(); }
    ChatPage *chat_page() const { return m_chat_page; }
    LocalStore *store() const { return m_store.get(); }
    const std::optional<QString> &token() const { return m_token; }
    const Json &user() const { return m_user; }
    int unread() const { return m_unread; }
    QSystemTrayIcon *tray() const { return m_tray; }
    QMenu *tray_menu() const { return m_tray_menu.get(); }
    RealtimeWorker *realtime() const { return m_realtime; }
    const ClientConfig &config() const { return m_config; }
    // Asked first when the program is to quit: the notebook saves its draft and answers false when
    // it could not, which keeps the program running. Unset while there is no notebook.
    std::function<bool()> notebook_shutdown;
    // Opens URLs in the user's browser; tests replace it to see what would open.
    std::function<void(const QString &)> open_url;

signals:
    // Emitted after each handled validation result, so tests can wait for the session to settle.
    void session_settled();

private:
    void wire_pet();
    // Runs `work` on a short-lived thread that shutdown and destruction wait for.
    void start_background(std::function<void()> work);
    void _on_session_validated(const QString &token, const Json &user, const QString &source);
    void _on_session_validation_failed(const QString &source, const QString &message, int status);
    void on_remembered_token(const std::optional<QString> &token);
    void finish_shutdown_when_idle();
    void _on_realtime_session_expired(const QString &token);
    void _finish_session_validation();
    void remember_token(const std::optional<QString> &token);
    void stop_ack_timers();
    void remove_chat_page();
    void reset_pet_to_guest();
    void fail_stale_sending_messages();

    void send_procedure(const QString &content_type, const QString &content, const QString &shown_content,
                        const Json &reply);
    bool sending_blocked() const;
    void handle_realtime_event(const Json &frame);
    void on_message_ack(const Json &frame);
    void _receive_message(const Json &message, bool notify);
    void _receive_synced_message(const Json &message);
    std::optional<MessageEnvelope> accepted_message(const Json &message);
    std::optional<bool> store_received_message(const MessageEnvelope &message);
    void write_received(std::function<void(LocalStore &)> write, qint64 server_seq,
                        std::shared_ptr<bool> counts = nullptr);
    void note_catch_up(const QPointer<RealtimeWorker> &worker, qint64 server_seq, bool handled, bool lost);
    void apply_catch_up();
    void wire_store_writes();
    void add_entry_to_page(const MessageEnvelope &message, bool own, const QString &status);
    void confirm_shown_message(const MessageEnvelope &message);
    void drop_ack_timer(const QString &message_id);
    QString shown_content(const MessageEnvelope &message, bool own) const;
    void count_unread();
    void end_session_by_frame(const QString &type);
    void update_tray_menu();

    QString own_id_text() const;
    QString conversation_id_text() const;

    QApplication *m_app;
    Options m_options;
    ClientConfig m_config;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<LocalStore> m_store;
    std::shared_ptr<PatientKeyring> m_keyring;
    // The message traffic's writes; destroyed before the store.
    std::unique_ptr<StoreWriteQueue> m_store_writes;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<MemeMatcher> m_meme_matcher;
    std::unique_ptr<ImageViewer> m_image_viewer;
    std::unique_ptr<MainWindow> m_window;
    QStackedWidget *m_stack = nullptr;
    PetWindow *m_pet = nullptr; // owned: deleted in the destructor
    std::unique_ptr<PetPlaceRegistry> m_pet_places;
    QTimer *m_pet_place_timer = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<QMenu> m_tray_menu;
    QAction *m_tray_chat = nullptr;
    QAction *m_tray_register = nullptr;
    MemeCatalogBridge *m_meme_bridge = nullptr;
    ImageTransferBridge *m_image_bridge = nullptr;
    FileTransferBridge *m_file_bridge = nullptr;
    QTimer *m_reaction_notice_timer = nullptr;
    QTimer *m_meme_refresh_timer = nullptr;
    QTimer *m_session_check_timer = nullptr;
    QTimer *m_update_check_timer = nullptr;

    std::optional<QString> m_token;
    // The remembered session while it is not yet confirmed: kept when the server could not be
    // reached at start, and checked again by the periodic check.
    std::optional<QString> m_remembered_token;
    Json m_user; // null without a session
    ChatPage *m_chat_page = nullptr;
    RealtimeWorker *m_realtime = nullptr;
    QList<RealtimeWorker *> m_retiring_realtime;
    SessionValidationWorker *m_session_validation_worker = nullptr;
    std::optional<std::pair<QString, QString>> m_pending_auth;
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
    QHash<QString, QTimer *> m_ack_timers;
    int m_unread = 0;
    QString m_latest_remote_message_id;
    bool m_language_driven_enabled = false;
    StatusUpdateWorker *m_status_update_worker = nullptr;
    AvatarUpdateWorker *m_avatar_worker = nullptr;
    QList<QPointer<QThread>> m_background_threads;
    bool m_update_in_progress = false;
    bool m_quitting = false;
    // During shutdown: what is still under way, and what to do once nothing is.
    QSet<const QObject *> m_shutdown_waits;
    std::function<void()> m_shutdown_ready;
};

} // namespace lintor

#pragma once

#include "app/app_texts.h"
#include "app/website_nonces.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QStackedWidget;
class QThread;
class QTimer;
class QWidget;

namespace lintor {

class ApiClient;
class ChatPage;
class FeedbackDialog;
class ClientConfig;
class DesktopNotifications;
class DesktopTray;
class ImageViewer;
class MainWindow;
class PetPlaceRegistry;
class PetWindow;
class ScreenshotActivity;
class Session;
class Settings;

// The program's presence on the desktop: the tray icon and its menu, the chat window and the page
// of the open conversation, the image viewer, the pet's visibility and its place among other
// copies, and the account website. It reads the session and never changes it: the user's status
// and avatar choices go to the session, and what it answers shows here.
//
// Signals: `quit_requested` and `screenshot_requested` from the tray menu; `chat_presented` when
// the chat window came to the front.
class Desktop : public QObject {
    Q_OBJECT
public:
    Desktop(const ClientConfig &config, ApiClient &api, Settings &settings, Session &session, PetWindow *pet,
            const ScreenshotActivity &screenshots, QString pet_places_dir, QObject *parent = nullptr);
    ~Desktop() override;

    void show_chat();
    void show_pet();
    void hide_pet();
    void toggle_pet_visibility();
    // Each address carries the digest of a fresh secret of this run ("desktop_nonce"), to which the
    // website binds the grant it hands back.
    void open_account_website(const QString &path = QStringLiteral("/login/"));
    QString account_website_link(const QString &path, const QString &desktop_nonce = {}) const;
    const WebsiteNonces &website_nonces() const { return m_website_nonces; }
    void open_pairing();
    void set_own_status(const QString &code);
    void update_avatar(const QString &choice);
    void apply_chat_avatars();
    void open_local_image(const QString &path);
    void update_tray_menu();
    // Whether the pet-hiding hotkey is registered on this desktop; the pet-hidden notice names it
    // only then. False until the hotkeys say otherwise.
    void set_hide_hotkey_available(bool available);
    // A partner's message that counts as unread arrived (`preview`: see message_preview): the chat
    // window asks for attention when it is open behind others, and a desktop notice tells of it
    // while the pet is not on the desktop to show it.
    void announce_partner_message(const QString &preview);
    // The unread count on the tray icon and its tooltip; 0 also withdraws the message notice.
    void set_unread(int count);

    // The page of a newly opened conversation, shown in the chat window; replaces any earlier one.
    ChatPage *create_chat_page();
    void remove_chat_page();
    void hide_image_viewer();
    // The one feedback dialog: made on demand, brought to the front when already open, forgotten
    // once closed.
    void show_feedback();
    FeedbackDialog *feedback_dialog() const;
    // The feedback send in flight, for the shutdown to wait for; null when none runs.
    QThread *feedback_send() const;
    // Hides every window and the tray, and ends a feedback send: the program is quitting.
    void stop();

    MainWindow *window() const { return m_window.get(); }
    ImageViewer *image_viewer() const { return m_image_viewer.get(); }
    ChatPage *chat_page() const { return m_chat_page; }
    QMenu *tray_menu() const { return m_tray_menu.get(); }
    DesktopTray *tray() const { return m_tray.get(); }
    DesktopNotifications *notifications() const { return m_notifications; }

    // Opens URLs in the user's browser; tests replace it to see what would open.
    std::function<void(const QString &)> open_url;
    // Asks the window manager to mark a window as wanting attention (QApplication::alert); tests
    // replace it to see which window would be marked.
    std::function<void(QWidget *)> alert_window;

signals:
    void quit_requested();
    // The chat window came to the front: what it shows counts as read.
    void chat_presented();
    // The tray menu's screenshot entry.
    void screenshot_requested();
    // The tray menu's notebook entry.
    void notebook_requested();
    // The tray menu's "检查更新".
    void check_update_requested();

private:
    void create_tray();
    void on_tray_activated();
    void notify_hidden();
    void show_hint(const Notice &notice);
    void on_hint_unavailable();
    void _present_chat_window(int attempt = 0);
    void _recover_chat_window_position();
    void place_chat_window();
    void remember_chat_window();
    void on_macos_application_state_changed(Qt::ApplicationState state);
    void restore_hidden_macos_pet();
    void name_windows_for_instance();
    void keep_pet_apart_from_other_copies(const QString &pet_places_dir);
    QString partner_display_name() const;
    QString partner_picture() const;

    const ClientConfig &m_config;
    ApiClient &m_api;
    Settings &m_settings;
    Session &m_session;
    PetWindow *m_pet;
    const ScreenshotActivity &m_screenshots;
    std::unique_ptr<ImageViewer> m_image_viewer;
    std::unique_ptr<MainWindow> m_window;
    QStackedWidget *m_stack = nullptr;
    ChatPage *m_chat_page = nullptr;
    QPointer<FeedbackDialog> m_feedback;
    std::unique_ptr<PetPlaceRegistry> m_pet_places;
    QTimer *m_pet_place_timer = nullptr;
    std::unique_ptr<QMenu> m_tray_menu;
    std::unique_ptr<DesktopTray> m_tray;
    DesktopNotifications *m_notifications = nullptr;
    bool m_hide_hotkey_available = false;
    // The hint last handed to the notice service, said again by the tray if the service refuses.
    std::optional<Notice> m_last_hint;
    QAction *m_tray_chat = nullptr;
    WebsiteNonces m_website_nonces;
    QAction *m_tray_register = nullptr;
    bool m_stopped = false;
    bool m_chat_window_placed = false;
};

} // namespace lintor

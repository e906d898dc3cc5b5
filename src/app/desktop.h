#pragma once

#include "common/json.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;

namespace lintor {

class ApiClient;
class ChatPage;
class ClientConfig;
class ImageViewer;
class MainWindow;
class PetPlaceRegistry;
class PetWindow;
class Session;
class Settings;

// The program's presence on the desktop: the tray icon and its menu, the chat window and the page
// of the open conversation, the image viewer, the pet's visibility and its place among other
// copies, the account website, and the user's own status and avatar changes (sent off the GUI
// thread). It reads the session; it changes the account only with the server's answer to a status
// or avatar change.
//
// Signals: `quit_requested` and `screenshot_requested` from the tray menu; `chat_presented` when
// the chat window came to the front.
class Desktop : public QObject {
    Q_OBJECT
public:
    Desktop(const ClientConfig &config, ApiClient &api, Settings &settings, Session &session, PetWindow *pet,
            QString pet_places_dir, QObject *parent = nullptr);
    ~Desktop() override;

    void show_chat();
    void show_pet();
    void hide_pet();
    void toggle_pet_visibility();
    void open_account_website(const QString &path = QStringLiteral("/login/"));
    QString account_website_link(const QString &path) const;
    void open_pairing();
    void set_own_status(const QString &code);
    void update_avatar(const QString &choice);
    void apply_chat_avatars();
    void open_local_image(const QString &path);
    void update_tray_menu();

    // The page of a newly opened conversation, shown in the chat window; replaces any earlier one.
    ChatPage *create_chat_page();
    void remove_chat_page();
    void hide_image_viewer();
    // Hides every window and the tray: the program is quitting.
    void stop();

    MainWindow *window() const { return m_window.get(); }
    ChatPage *chat_page() const { return m_chat_page; }
    QMenu *tray_menu() const { return m_tray_menu.get(); }
    ImageViewer *image_viewer() const { return m_image_viewer.get(); }

    // Opens URLs in the user's browser; tests replace it to see what would open.
    std::function<void(const QString &)> open_url;

signals:
    void quit_requested();
    // The chat window came to the front: what it shows counts as read.
    void chat_presented();
    // The tray menu's screenshot entry.
    void screenshot_requested();

private:
    void create_tray();
    void notify_hidden();
    void _present_chat_window(int attempt = 0);
    void _recover_chat_window_position();
    void on_macos_application_state_changed(Qt::ApplicationState state);
    void restore_hidden_macos_pet();
    void name_windows_for_instance();
    void keep_pet_apart_from_other_copies(const QString &pet_places_dir);
    void on_status_updated(const Json &record);

    const ClientConfig &m_config;
    ApiClient &m_api;
    Settings &m_settings;
    Session &m_session;
    PetWindow *m_pet;
    std::unique_ptr<ImageViewer> m_image_viewer;
    std::unique_ptr<MainWindow> m_window;
    QStackedWidget *m_stack = nullptr;
    ChatPage *m_chat_page = nullptr;
    std::unique_ptr<PetPlaceRegistry> m_pet_places;
    QTimer *m_pet_place_timer = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<QMenu> m_tray_menu;
    QAction *m_tray_chat = nullptr;
    QAction *m_tray_register = nullptr;
    bool m_status_update_running = false;
    bool m_avatar_update_running = false;
    bool m_stopped = false;
};

} // namespace lintor

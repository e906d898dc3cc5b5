#pragma once

#include "app/update_flow.h"
#include "common/realtime_event.h"
#include "store/store_write_queue.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QApplication;

namespace lintor {

class AccountSwitchPrompt;
class Autostart;
class AutostartSwitch;
class AccountSync;
class ApiClient;
class AttachmentTransfers;
class ChatPage;
class ClientConfig;
class CredentialStore;
class Desktop;
class FileMessages;
class GlobalHotkeys;
class HotkeyBackend;
class Lifecycle;
class LocalStore;
class MainWindow;
class NativeUpdater;
class ReactionMatcher;
class MessagePump;
class NotebookController;
class PartnerReactions;
class PatientKeyring;
class PetWindow;
class PictureMessages;
class ReactionUpdates;
class ReactionChatHistory;
class ReactionPickerProvider;
class ReactionSender;
class ReactionSessionSnapshot;
class ScreenshotActivity;
class ScreenshotFlow;
class SecretBackend;
class Session;
class Settings;
class StateAnimationSettings;
class UpdateSendBlock;
struct Account;

namespace test {
class ControllerProbe;
}

// The one owner of the running program. It makes the shared pieces (the REST client, the local
// store, the credential store, the reaction matcher, the pet) and the collaborators that do the
// work, and wires them: the Session (token, account, checks), the MessagePump (realtime traffic,
// store writes, unread), the AccountSync (the account frames it hands on), the Desktop (tray, windows,
// website, status and avatar), the Lifecycle (start-up steps and the shutdown sequence), the picture,
// file and screenshot collaborators and the reaction owners (catalogue, picker provider, sender,
// chat history, the partner's reactions, and the session snapshot they read). What crosses
// concerns (a session that begins or ends) is sequenced here; each collaborator keeps its own state.
// It hands none of them out: the program only starts it, hands it activations and asks it to quit.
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
        // Stands in for the platform's global keys when set.
        std::function<std::unique_ptr<HotkeyBackend>()> hotkeys;
        // Whether to hold Alt+S and Alt+H for the whole desktop without `hotkeys`: the program does;
        // a test's controller does not, so that copies running side by side never take each
        // other's keys.
        bool global_hotkeys = false;
        // Whether the screenshot freezes the desktop through the desktop portal: in a Wayland
        // session, where an X11 root grab holds only the XWayland windows.
        bool desktop_portal_capture = false;
        // Stands in for the platform's autostart entry when set.
        std::function<std::unique_ptr<Autostart>()> autostart;
        // How often the reaction catalogue is refreshed, and the release notice retried.
        int reaction_refresh_interval_ms = 600000;
        int reaction_notice_retry_ms = 1500;
        // When to look for updates, where installers go, and what installs them.
        UpdateFlow::Options updates;
    };

    // Throws (ValueError, StoreError) when the data folder or the database cannot be opened.
    explicit ApplicationController(QApplication *app, Options options);
    explicit ApplicationController(QApplication *app)
        : ApplicationController(app, Options{.global_hotkeys = true}) {}
    ~ApplicationController() override;

    // An activation link (from the command line, another copy or the system) signs in with its
    // grant; anything else brings the pet forward.
    void handle_activation(const QString &payload);
    void quit();
    // A newer version was installed: once the event loop has ended, the program starts it.
    bool wants_relaunch() const { return m_relaunch; }

signals:
    // Whether Alt+H is ours, once its registration is settled: the hint shown when the pet is
    // hidden tells how to bring it back only when the key works (Desktop::set_hide_hotkey_available).
    void hide_hotkey_availability_changed(bool available);

private:
    // The program's tests and benchmarks read the parts through it (tests/app/controller_probe.h);
    // the program itself never needs them.
    friend class test::ControllerProbe;

    MainWindow *window() const;
    void wire_pet();
    void wire_collaborators();
    void wire_hotkeys(const Options &options);
    void on_authenticated(const QString &token, const Account &account);
    void open_chat_session();
    void logout();
    void end_session_by_frame(SessionEnded::Reason reason);
    void reset_pet_to_guest();
    void on_stopping();
    void wire_updates();
    void prepare_native_update();

    std::unique_ptr<ClientConfig> m_config;
    std::unique_ptr<Lifecycle> m_lifecycle;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<LocalStore> m_store;
    std::unique_ptr<Settings> m_settings;
    std::shared_ptr<PatientKeyring> m_keyring;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<ReactionMatcher> m_reaction_matcher;
    // Holds the store; the quit asks it first.
    std::unique_ptr<NotebookController> m_notebook;
    // Lent to the pet, the desktop and the screenshot flow, so it outlives them.
    std::unique_ptr<ScreenshotActivity> m_screenshot_activity;
    // Made before and destroyed after the collaborators, which hold it.
    std::unique_ptr<PetWindow> m_pet;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<AccountSwitchPrompt> m_switch_prompt;
    std::unique_ptr<AutostartSwitch> m_autostart;
    // Its dialog searches through the matcher and saves through the REST client, which outlive it.
    std::unique_ptr<StateAnimationSettings> m_state_animations;
    // Asked by every sender; it outlives them.
    std::unique_ptr<UpdateSendBlock> m_send_block;
    std::unique_ptr<UpdateFlow> m_updates;
    // The macOS updater; null elsewhere.
    std::unique_ptr<NativeUpdater> m_native_updater;
    bool m_relaunch = false;
    std::unique_ptr<PictureMessages> m_pictures;
    std::unique_ptr<FileMessages> m_files;
    // Destroyed before the picture and file messages, whose operations it may still be running.
    std::unique_ptr<AttachmentTransfers> m_transfers;
    // The desktop portal's screenshot, only in a Wayland session (and only where the portal is
    // built); the screenshot flow captures through it, so it outlives the flow.
    std::unique_ptr<QObject> m_portal;
    std::unique_ptr<ScreenshotFlow> m_screenshots;
    // Alt+S and Alt+H; they act on the desktop, so they go before it.
    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    // Destroyed first: its store writes and realtime workers end before the rest goes.
    std::unique_ptr<MessagePump> m_messages;
    // Hears the message pump, so it goes before it.
    std::unique_ptr<AccountSync> m_account_sync;
    // What the reaction owners below read of the session off the GUI thread; they go before it.
    std::unique_ptr<ReactionSessionSnapshot> m_reaction_session;
    std::unique_ptr<ReactionUpdates> m_reaction_updates;
    // Waits for the picker's calls under way as it goes.
    std::unique_ptr<ReactionPickerProvider> m_reaction_provider;
    std::unique_ptr<ReactionChatHistory> m_reaction_history;
    std::unique_ptr<PartnerReactions> m_partner_reactions;
    // Sends through the message pump, so it goes before it.
    std::unique_ptr<ReactionSender> m_reaction_sender;
};

} // namespace lintor

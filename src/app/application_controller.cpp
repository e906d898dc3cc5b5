/*
 * Builds the program's collaborators, joins them by signals and moves the whole program between
 * guest, signed in without a partner, and signed in with a chat. Most input goes straight from the
 * pet, the desktop or a hotkey to the collaborator that handles it; changes that touch many of
 * them at once, such as sign-in, logout and stopping, are ordered by methods here. The
 * collaborators share one session, one reaction matcher and one message pump by reference, so
 * those are built before their users. A sign-in passes through on_authenticated(), and every end
 * of a session seen here passes through logout().
 */
#include "app/application_controller.h"

#include "app/account.h"
#include "app/account_switch_prompt.h"
#include "app/account_sync.h"
#include "app/activation_link.h"
#include "app/app_texts.h"
#include "app/attachment_transfers.h"
#include "app/autostart.h"
#include "app/autostart_switch.h"
#include "app/desktop.h"
#include "app/file_messages.h"
#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_pump.h"
#include "app/partner_reactions.h"
#include "app/picture_messages.h"
#include "app/reaction_chat_history.h"
#include "app/reaction_picker_provider.h"
#include "app/reaction_sender.h"
#include "app/reaction_session_snapshot.h"
#include "app/reaction_updates.h"
#include "app/screenshot_flow.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/state_animation_settings.h"
#include "app/update_send_block.h"
#include "common/client_config.h"
#include "common/constants.h"
#include "common/first_frame_report.h"
#include "common/screenshot_activity.h"
#include "common/validators.h"
#include "net/api_client.h"
#include "net/connection_failure.h"
#include "net/realtime_worker.h"
#include "notebook/notebook_controller.h"
#include "pet/pet_window.h"
#include "reactions/reaction_matcher.h"
#include "screenshot/element_snap_source.h"
#include "screenshot/global_hotkeys.h"
#include "screenshot/platform_hotkey_backend.h"
#ifdef LINTOR_HAVE_PORTAL
#include "screenshot/portal_screenshot.h"
#endif
#include "screenshot/screenshot_popup_keeper.h"
#include "store/credential_store.h"
#include "store/keychain_secret_backend.h"
#include "store/local_store.h"
#include "store/patient_keyring.h"
#include "updates/native_updater.h"
#include "widgets/dialog_folders.h"
#include "widgets/image_viewer.h"
#include "windows/chat_composer.h"
#include "windows/chat_page.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace lintor {
namespace {

// The pet takes animations as plain (path, duration) pairs.
StateMatcher pet_matcher(StateAnimationMatcher matcher) {
    // The closure owns the matcher, so it can be called long after this function has returned. No
    // match stays an empty optional, so the pet can tell it from an animation of zero length.
    return [matcher = std::move(matcher)](const QString &key,
                                          const QString &skin) -> std::optional<StateAnimation> {
        const std::optional<ReactionMatch> match = matcher(key, skin);
        if (!match)
            return std::nullopt;
        return StateAnimation{match->file_path, match->duration_ms};
    };
}

} // namespace

// The order of construction follows the references: each make_unique below dereferences members
// set above it. Moving a line up past one it depends on would dereference an empty pointer, for
// example building the settings before the store or the picture messages before the transfers.
ApplicationController::ApplicationController(QApplication *app, Options options)
    : QObject(nullptr), m_config(std::make_unique<ClientConfig>()),
      m_lifecycle(std::make_unique<Lifecycle>(app)) {
    m_api = std::make_unique<ApiClient>(*m_config);
    m_store = std::make_unique<LocalStore>();
    m_settings = std::make_unique<Settings>(*m_store);
    // Shared ownership, because the credential store keeps the keyring while the cache migration
    // below borrows it too. A backend supplied by the options replaces the system keychain, but
    // either one is wrapped in the same PatientKeyring with the same patience.
    m_keyring = std::make_shared<PatientKeyring>(
        options.keyring ? options.keyring()
                        : std::make_unique<KeychainSecretBackend>(CredentialStore::SERVICE),
        options.keyring_patience);
    m_credentials = std::make_unique<CredentialStore>(user_data_dir(), m_store.get(), m_keyring);
    ReactionMatcherOptions matcher_options;
    matcher_options.api_url = m_config->api_url();
    matcher_options.start_remote_loader = false;
    matcher_options.search_mode = QStringLiteral("reaction");
    matcher_options.require_login = true;
    m_reaction_matcher = std::make_unique<ReactionMatcher>(matcher_options);
    m_lifecycle->migrate_reaction_cache(*m_keyring);
    m_lifecycle->restrict_data_folder(user_data_dir());
    m_notebook = std::make_unique<NotebookController>(app, *m_store);
    // The veto answers through a callback instead of a return value, so the notebook is free to
    // answer later without blocking the GUI thread. The lambda holds a plain pointer, so the
    // notebook has to live for as long as the lifecycle can ask.
    m_lifecycle->set_shutdown_veto([notebook = m_notebook.get()](std::function<void(bool)> answer) {
        notebook->shutdown(std::move(answer));
    });

    m_screenshot_activity = std::make_unique<ScreenshotActivity>();
    m_pet = std::make_unique<PetWindow>(Skin::white, Skin::brown,
                                        pet_matcher(m_reaction_matcher->state_matcher()),
                                        pet_matcher(m_reaction_matcher->builtin_state_animation_matcher()));
    m_pet->set_screenshot_activity(m_screenshot_activity.get());
    // The watch is set up before the pet is shown at the end of this constructor, so the first
    // frame cannot pass unnoticed.
    FirstFrameReport::watch(m_pet.get());
    // Done before wire_pet() connects the position, size and lock signals, so whatever the pet
    // emits while taking its saved place is not written back to the settings.
    m_pet->restore_place(m_settings->pet_size_preset(), m_settings->pet_position_locked(),
                         m_settings->pet_position());

    m_session =
        std::make_unique<Session>(*m_api, *m_credentials, m_pet.get(), options.session_check_interval_ms);
    m_desktop = std::make_unique<Desktop>(*m_config, *m_api, *m_settings, *m_session, m_pet.get(),
                                          *m_screenshot_activity, options.pet_places_dir);
    m_switch_prompt = std::make_unique<AccountSwitchPrompt>();
    // A factory in the options takes precedence; otherwise the platform's own entry is made for
    // this configuration's instance id, so each instance has its own switch.
    m_autostart = std::make_unique<AutostartSwitch>(
        options.autostart ? options.autostart() : make_platform_autostart(m_config->instance_id()));
    m_state_animations = std::make_unique<StateAnimationSettings>(*m_api, *m_reaction_matcher, *m_session,
                                                                  *m_settings, m_pet.get());
    m_send_block = std::make_unique<UpdateSendBlock>(m_pet.get());
    m_messages = std::make_unique<MessagePump>(
        *m_store, *m_session, *m_reaction_matcher, *m_send_block, m_pet.get(), m_config->ws_url(),
        MessagePump::Timing{options.ack_timeout_ms, options.store_writes});
    m_account_sync = std::make_unique<AccountSync>(*m_session, m_pet.get());
    m_transfers = std::make_unique<AttachmentTransfers>(*m_api, *m_session, *m_desktop, m_pet.get(),
                                                        configured_attachment_host());
    m_pictures = std::make_unique<PictureMessages>(*m_api, *m_session, *m_messages, *m_desktop, *m_transfers,
                                                   *m_send_block, m_pet.get());
    m_files = std::make_unique<FileMessages>(*m_api, *m_session, *m_messages, *m_desktop, *m_transfers,
                                             *m_send_block, m_pet.get());
    ScreenshotFlow::Hooks screenshot_hooks;
    screenshot_hooks.has_partner = [session = m_session.get()] {
        return session->has_partner();
    };
    // Popups exist only under a QApplication. With any other application object the hook stays
    // unset, and the flow has to manage without recent popups.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        ScreenshotPopupKeeper *popups = ScreenshotPopupKeeper::for_application(application);
        // The keeper is not owned here, so the hook watches it through a QPointer and returns an
        // empty list once the keeper is gone.
        screenshot_hooks.take_recent_popups = [popups = QPointer(popups)] {
            return popups ? popups->take_recent() : QList<PopupLayer>();
        };
    }
    screenshot_hooks.snap_source = [] {
        return ElementSnapSource::for_desktop();
    };
#ifdef LINTOR_HAVE_PORTAL
    if (options.desktop_portal_capture) {
        auto portal_owner = std::make_unique<PortalScreenshot>(QDBusConnection::sessionBus());
        // The plain pointer is taken before ownership moves into m_portal, because the unique_ptr
        // is empty afterwards. The capture hook borrows it, so m_portal must stay in place while
        // the screenshot flow can still call the hook.
        PortalScreenshot *portal = portal_owner.get();
        m_portal = std::move(portal_owner);
        screenshot_hooks.capture_later = [portal](const QList<PopupLayer> &popups,
                                                  std::function<void(CaptureResult)> answer) {
            portal->capture(popups, std::move(answer));
        };
    }
#endif
    m_screenshots = std::make_unique<ScreenshotFlow>(*m_pet, *m_settings, *m_screenshot_activity,
                                                     std::move(screenshot_hooks));
    m_screenshots->set_image_viewer(m_desktop->image_viewer());
    m_reaction_session = std::make_unique<ReactionSessionSnapshot>();
    m_reaction_updates = std::make_unique<ReactionUpdates>(
        *m_reaction_matcher, *m_api, *m_settings, *m_session, *m_reaction_session, m_pet.get(),
        ReactionUpdates::Timing{options.reaction_refresh_interval_ms, options.reaction_notice_retry_ms});
    m_reaction_provider = std::make_unique<ReactionPickerProvider>(*m_reaction_matcher, *m_store, *m_session,
                                                                   *m_reaction_session, m_pet.get());
    m_reaction_history = std::make_unique<ReactionChatHistory>(*m_reaction_matcher, *m_session, m_pet.get());
    m_partner_reactions = std::make_unique<PartnerReactions>(*m_reaction_matcher, *m_store, *m_settings,
                                                             *m_session, m_pet.get());
    m_reaction_sender =
        std::make_unique<ReactionSender>(*m_store, *m_session, *m_messages, *m_send_block, m_pet.get());
    m_updates = std::make_unique<UpdateFlow>(*m_config, *m_send_block, m_pet.get(), *m_desktop,
                                             std::move(options.updates));
    // Wiring starts once the collaborators above exist, since the wiring methods read the members
    // directly. Hotkeys and the native updater are the exceptions: they are created inside their
    // own wiring methods, after the objects they report to.
    wire_pet();
    wire_collaborators();
    wire_hotkeys(options);
    wire_updates();

    // The program starts as a guest whatever credentials are stored. The restore queued below runs
    // later, and a successful one replaces this look through on_authenticated().
    reset_pet_to_guest();
    window()->hide();
    // Last: nothing below throws, so the destructor always takes it away again.
    Settings *settings = m_settings.get();
    DialogFolders::install(
        this, [settings](DialogFolder kind) { return settings->dialog_folder(kind); },
        [settings](DialogFolder kind, const QString &folder) { settings->set_dialog_folder(kind, folder); });
    m_pet->show();

    // Zero timers fire from the event loop, so neither call runs before this constructor has
    // returned and all connections are made. The receiver is the timer's context, so nothing is
    // called on a collaborator destroyed in the meantime.
    QTimer::singleShot(0, m_session.get(), &Session::restore_session);
    QTimer::singleShot(0, m_reaction_updates.get(), &ReactionUpdates::start);
    m_updates->start();
}

ApplicationController::~ApplicationController() {
    DialogFolders::uninstall(this);
    // The callback leads back into this controller, so it is taken away before the network is
    // closed. Requests cut off by the closing can then no longer ask for a check of the session.
    m_reaction_matcher->set_auth_expired({});
    // The collaborators below wait for their jobs; a job must not wait on a server that is slow
    // to answer (or, in tests, served by this very thread).
    m_api->close();
    m_reaction_matcher->close_network();
}

MainWindow *ApplicationController::window() const {
    return m_desktop->window();
}

// Where a lambda captures a collaborator, that same object is the connection's context, so Qt
// drops the connection before the captured pointer can dangle. Keep the two together when adding a
// connection. The handlers that write settings use the controller as context because they reach
// the settings through it.
void ApplicationController::wire_pet() {
    PetWindow *pet = m_pet.get();
    Desktop *desktop = m_desktop.get();
    MessagePump *messages = m_messages.get();
    connect(pet, &PetWindow::open_chat, desktop, &Desktop::show_chat);
    connect(pet, &PetWindow::register_requested, desktop,
            [desktop] { desktop->open_account_website(QStringLiteral("/register/")); });
    connect(pet, &PetWindow::account_requested, desktop,
            [desktop] { desktop->open_account_website(QStringLiteral("/account/")); });
    connect(pet, &PetWindow::pairing_requested, desktop, &Desktop::open_pairing);
    connect(pet, &PetWindow::logout_requested, this, &ApplicationController::logout);
    connect(pet, &PetWindow::hide_requested, desktop, &Desktop::hide_pet);
    connect(pet, &PetWindow::feedback_requested, desktop, &Desktop::show_feedback);
    connect(pet, &PetWindow::status_requested, desktop, &Desktop::set_own_status);
    StateAnimationSettings *state_animations = m_state_animations.get();
    connect(pet, &PetWindow::state_animations_requested, state_animations, &StateAnimationSettings::open);
    connect(state_animations, &StateAnimationSettings::login_requested, desktop,
            [desktop] { desktop->open_account_website(QStringLiteral("/login/")); });
    // Sent with the text alone: a quick send from the pet is never a reply, unlike the chat page's
    // separate reply signal.
    connect(pet, &PetWindow::quick_send_requested, messages,
            [messages](const QString &text) { messages->send_message(text); });
    connect(pet, &PetWindow::interaction_requested, messages, &MessagePump::send_interaction);
    PictureMessages *pictures = m_pictures.get();
    // The pump's picture path takes a QImage, so the pixmap is converted here, on the GUI thread
    // that pixmaps belong to.
    connect(pet, &PetWindow::image_paste_requested, pictures,
            [pictures](const QPixmap &pixmap) { pictures->send_pasted_image(pixmap.toImage()); });
    connect(pet, &PetWindow::image_drop_requested, pictures, &PictureMessages::send_dropped_image);
    connect(pet, &PetWindow::remote_image_drop_requested, pictures, &PictureMessages::send_remote_image);
    connect(pet, &PetWindow::file_drop_requested, m_files.get(), &FileMessages::send_dropped_file);
    ScreenshotFlow *screenshots = m_screenshots.get();
    connect(pet, &PetWindow::screenshot_requested, screenshots, &ScreenshotFlow::start_screenshot_from_menu);
    NotebookController *notebook = m_notebook.get();
    connect(pet, &PetWindow::notebook_requested, notebook, &NotebookController::open_panel);
    connect(desktop, &Desktop::notebook_requested, notebook, &NotebookController::open_panel);
    connect(desktop, &Desktop::screenshot_requested, screenshots,
            &ScreenshotFlow::start_screenshot_from_menu);
    connect(desktop->image_viewer(), &ImageViewer::edit_requested, screenshots,
            &ScreenshotFlow::start_image_edit);
    connect(screenshots, &ScreenshotFlow::picture_send_requested, pictures,
            [pictures](const QImage &picture) { pictures->send_screenshot(picture); });
    connect(pet, &PetWindow::link_drop_requested, messages, &MessagePump::send_link_message);
    connect(pet, &PetWindow::image_open_requested, pictures, &PictureMessages::open_local_image);
    // An address that is_web_url() rejects is dropped without a notice. The chat page's links pass
    // the same test in open_chat_session(), so a change to the rule has to cover both places.
    connect(pet, &PetWindow::link_open_requested, desktop, [desktop](const QString &url) {
        if (is_web_url(url))
            desktop->open_url(url);
    });
    connect(pet, &PetWindow::login_requested, desktop,
            [desktop] { desktop->open_account_website(QStringLiteral("/login/")); });
    // The pet only reports where it is. The settings keep the value, and the constructor reads it
    // back through restore_place() at the next start.
    connect(pet, &PetWindow::position_changed, this,
            [this](int x, int y) { m_settings->set_pet_position(QPoint(x, y)); });
    connect(pet, &PetWindow::size_preset_changed, this,
            [this](const QString &preset) { m_settings->set_pet_size_preset(preset); });
    connect(pet, &PetWindow::position_lock_changed, this,
            [this](bool locked) { m_settings->set_pet_position_locked(locked); });
    AutostartSwitch *autostart = m_autostart.get();
    connect(pet, &PetWindow::autostart_toggled, autostart, &AutostartSwitch::set_enabled);
    connect(autostart, &AutostartSwitch::state_changed, pet,
            [pet](bool enabled) { pet->set_autostart_state(enabled); });
    connect(autostart, &AutostartSwitch::failed, pet,
            [pet](const QString &text) { pet->show_notice(text, AUTOSTART_FAILED_MS); });
    // Called after the connections above, so that a state or a failure reported by this first look
    // already reaches the pet.
    autostart->refresh();
}

void ApplicationController::wire_collaborators() {
    Session *session = m_session.get();
    Desktop *desktop = m_desktop.get();
    MessagePump *messages = m_messages.get();
    // The page is looked up at each signal because it comes and goes with the chat. With no page
    // the change is simply skipped, and open_chat_session() applies the current pause to the next
    // page it creates.
    connect(m_send_block.get(), &UpdateSendBlock::paused_changed, desktop, [desktop](bool paused) {
        if (ChatPage *page = desktop->chat_page())
            page->set_sending_enabled(!paused);
    });
    // Lets the session ask whether the realtime channel is running without knowing the pump. No
    // channel at all counts as not running, which is what the null test is for.
    session->set_channel_probe(
        [messages] { return messages->realtime() && messages->realtime()->isRunning(); });
    connect(messages, &MessagePump::reaction_row_added, m_reaction_history.get(),
            &ReactionChatHistory::fill_reaction_row);
    connect(session, &Session::authenticated, this,
            [this](const QString &token, const Account &account) { on_authenticated(token, account); });
    AccountSwitchPrompt *prompt = m_switch_prompt.get();
    // The question travels in a circle: the session asks, the prompt answers, and the session acts
    // on the answer. A withdrawn question brings no answer back, so the session must not wait for
    // one after withdrawing.
    connect(session, &Session::switch_requested, prompt, &AccountSwitchPrompt::ask);
    connect(session, &Session::switch_withdrawn, prompt, &AccountSwitchPrompt::withdraw);
    connect(prompt, &AccountSwitchPrompt::accepted, session, &Session::accept_switch);
    connect(prompt, &AccountSwitchPrompt::declined, session, &Session::decline_switch);
    // A refresh concerns the session that is already running, so it only applies roles, avatars
    // and statuses again. The channel, the chat page and the transfers stay as they are, unlike in
    // on_authenticated().
    connect(session, &Session::refreshed, this, [session, desktop] {
        session->apply_account_roles();
        desktop->apply_chat_avatars();
        session->apply_account_statuses();
    });
    // logout() ends with its own signed-out notice, so the notice that names the cause has to come
    // after it to be the last one given to the pet.
    connect(session, &Session::expired, this, [this] {
        logout();
        m_pet->show_notice(SESSION_TAKEN_OVER.text, SESSION_TAKEN_OVER.duration_ms);
    });
    AccountSync *account_sync = m_account_sync.get();
    // Account frames take two steps: the sync first writes them into the session's account, and
    // its signals then make the desktop, the session and the animation settings apply what is
    // stored there.
    connect(messages, &MessagePump::account_event_received, account_sync, &AccountSync::apply);
    connect(account_sync, &AccountSync::avatars_changed, desktop, &Desktop::apply_chat_avatars);
    connect(account_sync, &AccountSync::statuses_changed, session, &Session::apply_account_statuses);
    connect(account_sync, &AccountSync::own_state_animations_changed, m_state_animations.get(),
            &StateAnimationSettings::follow_own_change);
    connect(messages, &MessagePump::ended_by_server, this, &ApplicationController::end_session_by_frame);
    // Only the HTTP status is passed on. The session decides what it means, through the same entry
    // that a 401 from a reaction download uses further down.
    connect(messages, &MessagePump::refused, session, [session](const ConnectionFailure &failure) {
        session->check_after_refusal(failure.http_status);
    });
    connect(desktop, &Desktop::quit_requested, this, &ApplicationController::quit);
    // The pump alone keeps the unread count. Presenting the chat clears it there, and
    // unread_changed carries the new number back to the desktop, so the two cannot drift apart.
    connect(desktop, &Desktop::chat_presented, messages, &MessagePump::clear_unread);
    connect(messages, &MessagePump::unread_changed, desktop, &Desktop::set_unread);
    connect(messages, &MessagePump::partner_message_counted, desktop, &Desktop::announce_partner_message);
    connect(m_lifecycle.get(), &Lifecycle::stopping, this, &ApplicationController::on_stopping);

    PartnerReactions *partner = m_partner_reactions.get();
    connect(messages, &MessagePump::reaction_received, partner, &PartnerReactions::play_received_reaction);
    // The controller is captured to reach the pet, whose skin is read when the text arrives and
    // not when the connection is made. A search therefore uses the skin shown at that moment.
    connect(messages, &MessagePump::partner_text_received, partner,
            [this, partner](const QString &message_id, const QString &text) {
                partner->start_reaction_search(message_id, text, skin_text(m_pet->shown_skin()));
            });
    // Qt calls slots in the order they were connected, so the session has applied the new statuses
    // before the prefetch begins. The same holds for the refreshed signal below, whose other
    // handler was connected earlier.
    connect(account_sync, &AccountSync::statuses_changed, partner,
            &PartnerReactions::prefetch_state_animations);
    connect(session, &Session::refreshed, partner, &PartnerReactions::prefetch_state_animations);
    // A 401 seen by a reaction download on any thread reaches the GUI thread as a check of the
    // session, if that session still runs.
    QPointer<ApplicationController> self(this);
    // The token is compared only once the queued call runs, because the session may have changed
    // in between. If a download started under token A fails after a sign-in with token B, the two
    // differ and the report is dropped instead of putting the new session in doubt.
    m_reaction_matcher->set_auth_expired([self](const QString &token) {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self, token] {
                    if (self && self->m_session->token() == std::optional<QString>(token))
                        self->m_session->check_after_refusal(401);
                },
                Qt::QueuedConnection);
    });
}

// A backend supplied by the options wins over the global_hotkeys switch. With neither, an
// unavailable backend stands in, so m_hotkeys is never empty after this and on_stopping() can use
// it without a test.
void ApplicationController::wire_hotkeys(const Options &options) {
    if (options.hotkeys)
        m_hotkeys = std::make_unique<GlobalHotkeys>(options.hotkeys());
    else if (options.global_hotkeys)
        m_hotkeys = std::make_unique<GlobalHotkeys>();
    else
        m_hotkeys = std::make_unique<GlobalHotkeys>(make_unavailable_hotkey_backend());
    Desktop *desktop = m_desktop.get();
    connect(m_hotkeys.get(), &GlobalHotkeys::toggle_pet_requested, desktop, &Desktop::toggle_pet_visibility);
    connect(m_hotkeys.get(), &GlobalHotkeys::screenshot_requested, m_screenshots.get(),
            [screenshots = m_screenshots.get()] { screenshots->start_screenshot(true); });
    connect(m_hotkeys.get(), &GlobalHotkeys::keys_taken, this,
            [this](const QString &message) { m_pet->show_notice(message, GlobalHotkeys::TAKEN_NOTICE_MS); });
    connect(m_hotkeys.get(), &GlobalHotkeys::registration_changed, this,
            [this](HotkeyKey key, HotkeyRegistration) {
                if (key != HotkeyKey::TogglePet)
                    return;
                // A key settles once; the hint names Alt+H only from the moment the key is ours.
                if (m_hotkeys->toggle_pet_registered())
                    m_desktop->set_hide_hotkey_available(true);
                // Emitted with either outcome, so a listener also learns that the key could not be
                // registered, while the desktop above is told only of success.
                emit hide_hotkey_availability_changed(m_hotkeys->toggle_pet_registered());
            });
    // Started after the connections, since a registration that settles at once would otherwise go
    // unheard and the hide notice would not name the key.
    m_hotkeys->start();
}

void ApplicationController::handle_activation(const QString &raw_payload) {
    const QString payload = raw_payload.trimmed();
    // Any other payload, an empty one included, merely brings the pet forward, which is how a
    // plain second start of the program ends up here.
    if (!is_activation_link(payload)) {
        m_desktop->show_pet();
        return;
    }
    // A missing token and a blank one are treated alike: the query value comes back trimmed, so
    // "token=%20" is empty too. The current session is left untouched in that case.
    const QString grant = activation_query_value(payload, QStringLiteral("token"));
    if (grant.isEmpty()) {
        m_pet->show_notice(ACTIVATION_INVALID.text, ACTIVATION_INVALID.duration_ms);
        return;
    }
    // The pet may be hidden when a link arrives, and the notice below is shown on it, so it is
    // brought up first.
    m_pet->show();
    m_pet->raise();
    m_pet->show_notice(SIGNING_IN.text, SIGNING_IN.duration_ms);
    // A link that names a secret of this run redeems a grant bound to it; one that names none (or
    // one from before a restart) is tried without, and a server that binds grants refuses it.
    const std::optional<QString> secret = m_desktop->website_nonces().secret_for(
        activation_query_value(payload, QStringLiteral("desktop_nonce")));
    m_session->activate(grant, secret.value_or(QString()));
}

void ApplicationController::quit() {
    m_lifecycle->quit();
}

void ApplicationController::wire_updates() {
    UpdateFlow *updates = m_updates.get();
    connect(m_pet.get(), &PetWindow::check_update_requested, updates,
            [updates] { updates->check_for_updates(true); });
    connect(m_desktop.get(), &Desktop::check_update_requested, updates,
            [updates] { updates->check_for_updates(true); });
    connect(updates, &UpdateFlow::quit_requested, this, &ApplicationController::quit);
    // The flag is set before quit(), so it is in place however soon the shutdown finishes. The
    // abandoned-shutdown handler below clears it again; otherwise a later ordinary quit would
    // relaunch the program.
    connect(updates, &UpdateFlow::relaunch_requested, this, [this] {
        m_relaunch = true;
        quit();
    });
    // A shutdown the notebook refused ends the installation or the relaunch it was for.
    connect(m_lifecycle.get(), &Lifecycle::shutdown_abandoned, this, [this] {
        m_updates->resume_after_abandoned_quit();
        m_relaunch = false;
    });
    m_native_updater = make_native_updater(window());
    // Without a native updater the update flow works on its own, and nothing below applies.
    if (!m_native_updater)
        return;
    connect(m_native_updater.get(), &NativeUpdater::update_available, m_pet.get(),
            &PetWindow::set_update_available);
    connect(m_native_updater.get(), &NativeUpdater::installation_requested, this,
            &ApplicationController::prepare_native_update);
    // The signals are connected before the start so that an early report is not lost. The flow
    // learns of the native updater only when it has really started; after a failed start the flow
    // carries on as if there were none.
    if (m_native_updater->start())
        updates->set_native_updater(m_native_updater.get());
}

// The native updater has an installation ready: the program quits in order, and its last step
// lets the installation go on (it relaunches the new version itself).
void ApplicationController::prepare_native_update() {
    // Marked first, so sending is already held back while the shutdown runs its course.
    m_send_block->set_in_progress(true);
    // The callback is the shutdown's last step, and its order matters: the installation is resumed
    // before the event loop is told to end. If the notebook refuses the shutdown, the callback is
    // not the way out; the shutdown_abandoned handler in wire_updates() is.
    m_lifecycle->shutdown([updater = m_native_updater.get()] {
        updater->resume_installation();
        QCoreApplication::quit();
    });
}

// Runs when the lifecycle begins to stop. Each collaborator is told to stop first, and threads
// that may still be busy are then handed to the lifecycle, which keeps the program running until
// they finish. Destroying a QThread that is still running would abort the program, so a new worker
// has to be covered by one of the ways below.
void ApplicationController::on_stopping() {
    m_reaction_matcher->close_network();
    m_hotkeys->stop();
    m_lifecycle->keep_running_until_finished(m_hotkeys->worker());
    m_session->stop();
    m_messages->stop();
    // Null while no feedback is being sent. The sender is fetched before the desktop, which hands
    // it out, is stopped.
    if (QThread *feedback = m_desktop->feedback_send())
        m_lifecycle->keep_running_until_finished(feedback);
    m_desktop->stop();
    for (QThread *thread : m_state_animations->stop())
        m_lifecycle->keep_running_until_finished(thread);
    for (QThread *thread : m_transfers->stop())
        m_lifecycle->keep_running_until_finished(thread);
    for (QThread *thread : m_updates->stop())
        m_lifecycle->keep_running_until_finished(thread);
    // The threads of these owners are found as their child objects. Only direct children are
    // searched, so a worker parented deeper down, or to an object not in this list, would not be
    // waited for. The casts give the braced list a single element type.
    for (QObject *owner :
         {static_cast<QObject *>(m_session.get()), static_cast<QObject *>(m_messages.get()),
          static_cast<QObject *>(m_desktop.get()), static_cast<QObject *>(m_pictures.get()),
          static_cast<QObject *>(m_files.get()), static_cast<QObject *>(m_reaction_updates.get()),
          static_cast<QObject *>(m_reaction_history.get()), static_cast<QObject *>(m_partner_reactions.get()),
          static_cast<QObject *>(m_autostart.get())}) {
        for (QThread *thread : owner->findChildren<QThread *>(Qt::FindDirectChildrenOnly))
            m_lifecycle->keep_running_until_finished(thread);
    }
    // The credential store is waited for as an object rather than through a thread list, and comes
    // after the session that uses it has been stopped.
    m_lifecycle->keep_running_until_settled(m_credentials.get());
}

// Works in three stages: take down what belongs to the previous account, begin the new session,
// then show the result. The first stage compares the new account and token with those the session
// still holds, so it has to stay ahead of begin().
void ApplicationController::on_authenticated(const QString &token, const Account &account) {
    if (m_lifecycle->quitting())
        return;
    // This is a reference into the session, not a copy, so it shows the new account once begin()
    // has run. Whatever depends on the previous account must be worked out before that.
    const std::optional<Account> &current = m_session->account();
    // With account 7 signed in, a sign-in as 7 gives false and one as 9 gives true. Coming from
    // guest also gives false, because there is no earlier account whose traces need clearing.
    const bool account_changes = current && current->own.id != account.own.id;
    const bool bound = account.has_partner();
    // An account without a partner has no conversation, so the chat is closed even when the
    // account is the same, for example after the couple was dissolved. The same bound account
    // signing in again keeps its transfers and is not cleared away here.
    if (account_changes || !bound) {
        m_messages->close();
        m_desktop->remove_chat_page();
    }
    if (account_changes || !bound)
        m_transfers->reject_all();
    // The editor belongs to the session it was opened in.
    if (m_session->token() != std::optional<QString>(token))
        m_state_animations->invalidate();
    if (account_changes) {
        m_pet->reset_session();
        m_messages->clear_unread();
        m_desktop->hide_image_viewer();
    }
    // By the time the reaction collaborators hear session_began(), the matcher holds the new token
    // and both the session and its snapshot hold the new account. Telling them earlier would let
    // them start work with the previous account's data.
    m_reaction_matcher->set_auth_token(token);
    m_session->begin(token, account);
    m_reaction_session->follow(token, account);
    m_reaction_updates->session_began(account_changes);
    m_partner_reactions->session_began(account_changes);
    m_session->apply_account_roles();
    m_session->apply_account_statuses();

    if (bound) {
        m_pet->show_account_state(AccountState::bound);
        open_chat_session();
    } else {
        // There is no chat to show without a partner, so the window is hidden and the pet alone
        // carries the invitation notice.
        m_pet->show_account_state(AccountState::unbound);
        window()->hide();
        m_pet->show();
        m_pet->show_notice(SIGNED_IN_UNBOUND.text, SIGNED_IN_UNBOUND.duration_ms);
    }
    // Updated after both branches, once the session and the chat page have reached their final
    // state.
    m_desktop->update_tray_menu();
}

void ApplicationController::open_chat_session() {
    // Creating the page needs a signed-in session, and once the program is quitting a new page and
    // channel would only have to be taken down again.
    if (m_lifecycle->quitting() || !m_session->signed_in())
        return;
    ChatPage *page = m_desktop->create_chat_page();
    // The paused_changed handler reaches only a page that exists at that moment, so a pause that
    // began earlier has to be applied to the new page here.
    page->set_sending_enabled(!m_send_block->paused());
    MessagePump *messages = m_messages.get();
    Desktop *desktop = m_desktop.get();
    // These connections start at the page, so they disappear when the page is destroyed and need
    // no disconnecting at logout. The receivers outlive the page and serve the pet's signals as
    // well.
    connect(page, &ChatPage::send_requested, messages,
            [messages](const QString &text) { messages->send_message(text); });
    connect(
        page, &ChatPage::reply_send_requested, messages,
        [messages](const QString &text, const QString &reply_to) { messages->send_message(text, reply_to); });
    connect(page, &ChatPage::retry_requested, messages, &MessagePump::retry_message);
    connect(page, &ChatPage::typing_changed, messages, &MessagePump::on_local_typing);
    connect(page, &ChatPage::conversation_viewed, messages, &MessagePump::clear_unread);
    PictureMessages *pictures = m_pictures.get();
    FileMessages *files = m_files.get();
    page->composer()->set_feature_enabled(ComposerFeature::PicturePaste, true);
    connect(page, &ChatPage::image_open_requested, pictures, &PictureMessages::open_local_image);
    connect(page, &ChatPage::image_attachment_requested, pictures, &PictureMessages::open_attachment_image);
    connect(page, &ChatPage::image_paste_requested, pictures, &PictureMessages::send_pasted_image);
    connect(page, &ChatPage::image_file_requested, pictures, &PictureMessages::send_dropped_image);
    connect(page, &ChatPage::remote_image_requested, pictures, &PictureMessages::send_remote_image);
    connect(page, &ChatPage::local_file_requested, files, &FileMessages::send_dropped_file);
    connect(page, &ChatPage::file_open_requested, files, &FileMessages::open_file_message);
    connect(page, &ChatPage::file_action_requested, files, &FileMessages::file_message_action);
    connect(page, &ChatPage::link_requested, messages, &MessagePump::send_link_message);
    connect(page, &ChatPage::link_open_requested, desktop, [desktop](const QString &url) {
        if (is_web_url(url))
            desktop->open_url(url);
    });
    connect(page, &ChatPage::screenshot_requested, m_screenshots.get(),
            [screenshots = m_screenshots.get()] { screenshots->start_screenshot(true); });
    connect(page, &ChatPage::avatar_selected, desktop, &Desktop::update_avatar);
    // A reset goes the same way as a choice: the empty text takes the place of a picture and asks
    // for the default one.
    connect(page, &ChatPage::avatar_reset_requested, desktop,
            [desktop] { desktop->update_avatar(QString()); });
    // Opened after the page's signals are connected, so nothing the page emits while the pump
    // takes it over is lost.
    m_messages->open(page, window());
    m_reaction_sender->set_chat_page(page);
    m_reaction_history->set_chat_page(page);
    m_partner_reactions->set_chat_page(page);
    page->set_avatar_search_provider(m_reaction_provider->avatar_search());
    // Enabled only after the reaction sender, history and partner reactions have been given the
    // page, so a reaction picked at once already finds them ready.
    page->composer()->set_feature_enabled(ComposerFeature::ReactionPicker, true);

    // Signing in does not bring up the chat: the page is prepared behind a hidden window, and the
    // pet stays the visible part until the chat is opened.
    window()->hide();
    m_pet->show();
}

// The guest's status and animations come from the local settings, since there is no account to
// read them from. It serves both the program's start and the end of a session, so it must not rely
// on a session being there.
void ApplicationController::reset_pet_to_guest() {
    m_pet->show_account_state(AccountState::guest);
    m_pet->show_own_skin(Skin::brown);
    m_pet->show_own_status(m_settings->guest_status());
    m_pet->use_state_animations(m_settings->guest_state_animations(), {});
}

// Work tied to the session is cut off first: the editor, the transfers and the channel. Then the
// session ends, the matcher loses its token, and the reaction collaborators are told. Expiry and
// an ending frame from the server come through here as well, so anything a new collaborator keeps
// for a session should be dropped here.
void ApplicationController::logout() {
    m_state_animations->invalidate();
    m_transfers->reject_all();
    m_messages->close();
    m_session->end();
    m_reaction_matcher->set_auth_token(std::nullopt);
    m_reaction_session->clear();
    m_reaction_updates->session_ended();
    m_reaction_history->session_ended();
    m_partner_reactions->session_ended();
    m_messages->clear_unread();

    // The pet drops the old session first and takes on the guest look second, so the guest's
    // status and animations are what remains.
    m_pet->reset_session();
    reset_pet_to_guest();
    m_pet->show();
    m_desktop->remove_chat_page();
    window()->hide();
    m_pet->show_notice(SIGNED_OUT.text, SIGNED_OUT.duration_ms);
    m_desktop->update_tray_menu();
}

// As with an expired session, the reason is shown after logout() so that it follows the plain
// signed-out notice. Every reason other than Replaced gets the expired text.
void ApplicationController::end_session_by_frame(SessionEnded::Reason reason) {
    logout();
    const Notice &notice = reason == SessionEnded::Reason::Replaced ? REPLACED_BY_FRAME : EXPIRED_BY_FRAME;
    m_pet->show_notice(notice.text, notice.duration_ms);
}

} // namespace lintor

#include "app/desktop.h"

#include "app/app_texts.h"
#include "app/chat_window_placement.h"
#include "app/desktop_notifications.h"
#include "app/desktop_tray.h"
#include "app/main_window.h"
#include "app/pet_place_registry.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "app/window_rescue.h"
#include "common/client_config.h"
#include "common/constants.h"
#include "common/screenshot_activity.h"
#include "common/vocabulary.h"
#include "pet/pet_geometry.h"
#include "pet/pet_texts.h"
#include "pet/pet_window.h"
#include "widgets/image_viewer.h"
#include "widgets/kezu_context_menu.h"
#include "windows/avatar_picker_dialog.h"
#include "windows/chat_avatar.h"
#include "windows/chat_composer.h"
#include "windows/chat_page.h"
#include "windows/feedback_dialog.h"
#include "windows/message_input.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

namespace lintor {
Desktop::Desktop(const ClientConfig &config, ApiClient &api, Settings &settings, Session &session,
                 PetWindow *pet, const ScreenshotActivity &screenshots, QString pet_places_dir,
                 QObject *parent)
    : QObject(parent), m_config(config), m_api(api), m_settings(settings), m_session(session), m_pet(pet),
      m_screenshots(screenshots) {
    open_url = [](const QString &url) {
        QDesktopServices::openUrl(QUrl(url));
    };
    alert_window = [](QWidget *window) {
        QApplication::alert(window);
    };
    m_image_viewer = std::make_unique<ImageViewer>();
    m_window = std::make_unique<MainWindow>(m_config);
    m_stack = m_window->stack();
    qApp->setWindowIcon(QIcon(asset_path(APP_ICON_ASSET)));
    connect(m_window.get(), &MainWindow::hidden_to_tray, this, &Desktop::notify_hidden);
    m_notifications = new DesktopNotifications(QDBusConnection::sessionBus(), this);
    connect(m_notifications, &DesktopNotifications::message_opened, this, &Desktop::show_chat);
    connect(m_notifications, &DesktopNotifications::hint_opened, this, &Desktop::show_pet);
    connect(m_notifications, &DesktopNotifications::hint_unavailable, this, &Desktop::on_hint_unavailable);
    connect(&m_session, &Session::own_status_changed, this,
            [this] { m_pet->confirm_own_status(!m_session.has_partner()); });
    connect(&m_session, &Session::own_avatar_changed, this, &Desktop::apply_chat_avatars);
    connect(&m_session, &Session::avatar_change_settled, this, [this] {
        if (m_chat_page)
            m_chat_page->set_profile_enabled(true);
    });
    connect(&m_session, &Session::account_change_refused, this,
            [this](const QString &text, int duration_ms) { m_pet->show_notice(text, duration_ms); });
    keep_pet_apart_from_other_copies(pet_places_dir);
    name_windows_for_instance();
    create_tray();
#ifdef Q_OS_MACOS
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &Desktop::on_macos_application_state_changed);
#endif
}

Desktop::~Desktop() {
    delete m_feedback.data();
}

void Desktop::show_feedback() {
    if (m_stopped)
        return;
    if (!m_feedback) {
        m_feedback = new FeedbackDialog(m_api);
        m_feedback->setAttribute(Qt::WA_DeleteOnClose);
        m_feedback->setWindowIcon(QIcon(asset_path(APP_ICON_ASSET)));
    }
    m_feedback->show();
    m_feedback->raise();
    m_feedback->activateWindow();
}

FeedbackDialog *Desktop::feedback_dialog() const {
    return m_feedback.data();
}

QThread *Desktop::feedback_send() const {
    return m_feedback ? m_feedback->running_send() : nullptr;
}

void Desktop::stop() {
    m_stopped = true;
    if (m_feedback) {
        m_feedback->stop();
        m_feedback->hide();
    }
    m_window->setProperty("kezuQuitting", true);
    remember_chat_window();
    m_tray->hide();
    m_pet->hide();
    m_window->hide();
}

ChatPage *Desktop::create_chat_page() {
    remove_chat_page();
    auto *page = new ChatPage();
    page->set_avatar_picker_factory(AvatarPickerDialog::factory());
    m_chat_page = page;
    page->set_own_user_id(m_session.account() ? m_session.account()->own.id.value_or(0) : 0);
    apply_chat_avatars();
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    return page;
}

void Desktop::remove_chat_page() {
    if (!m_chat_page)
        return;
    // removeWidget only takes the page out of the stack. Deletion waits for the event loop, so a
    // call that began in the page's own code can still return to it, while the cleared pointer
    // tells the other methods at once that there is no page.
    m_stack->removeWidget(m_chat_page);
    m_chat_page->deleteLater();
    m_chat_page = nullptr;
}

void Desktop::hide_image_viewer() {
    m_image_viewer->hide();
}

void Desktop::open_local_image(const QString &path) {
    if (path.isEmpty() || !QFileInfo(path).isFile() || path.endsWith(QLatin1String(".thumb.webp")))
        return;
    // Shown, raised and activated once the picture is read.
    m_image_viewer->show_image(path);
}

void Desktop::set_own_status(const QString &code) {
    if (!m_session.signed_in()) {
        const std::optional<QString> status = normalize_status(code);
        m_settings.set_guest_status(status);
        m_pet->show_own_status(status.value_or(QString()));
        m_pet->confirm_own_status(true);
        return;
    }
    if (!m_stopped)
        m_session.change_own_status(code);
}

// Called both when a page is created and after an avatar change; without an account or a page
// there is nothing to set.
void Desktop::apply_chat_avatars() {
    const std::optional<Account> &account = m_session.account();
    if (!account || !m_chat_page)
        return;
    const QString own_role = skin_text(account->own_skin());
    // An empty role is passed on as no value, so the page can tell a missing role from a real one.
    const std::optional<QString> partner_role =
        account->partner.role.isEmpty() ? std::nullopt : std::optional<QString>(account->partner.role);
    m_chat_page->set_avatars(own_role, partner_role, account->own.avatar, account->partner.avatar);
}

void Desktop::update_avatar(const QString &choice) {
    if (m_stopped || !m_session.change_avatar(choice))
        return;
    if (m_chat_page)
        m_chat_page->set_profile_enabled(false);
}

void Desktop::create_tray() {
    m_tray_menu = std::make_unique<KezuContextMenu>();
    m_tray_menu->addAction(TRAY_SHOW_PET_TEXT, this, &Desktop::show_pet);
    m_tray_chat = m_tray_menu->addAction(QString(), this, &Desktop::show_chat);
    m_tray_register = m_tray_menu->addAction(TRAY_REGISTER_TEXT, this,
                                             [this] { open_account_website(QStringLiteral("/register/")); });
    m_tray_menu->addAction(TRAY_NOTEBOOK_TEXT, this, &Desktop::notebook_requested);
    m_tray_menu->addAction(TRAY_SCREENSHOT_TEXT, this, &Desktop::screenshot_requested);
    m_tray_menu->addSeparator();
    m_tray_menu->addAction(TRAY_CHECK_UPDATE_TEXT, this, &Desktop::check_update_requested);
    m_tray_menu->addSeparator();
    m_tray_menu->addAction(TRAY_QUIT_TEXT, this, &Desktop::quit_requested);
    connect(m_tray_menu.get(), &QMenu::aboutToShow, this, &Desktop::update_tray_menu);
    update_tray_menu();

#ifdef Q_OS_MACOS
    // A template image: the menu bar tints it for light and dark appearances.
    QIcon icon;
    icon.addFile(asset_path(QStringLiteral("icons/macos/kezu_status.png")));
    icon.addFile(asset_path(QStringLiteral("icons/macos/kezu_status@2x.png")));
    icon.setIsMask(true);
#else
    const QIcon icon(asset_path(APP_ICON_ASSET));
#endif
    m_tray = std::make_unique<DesktopTray>(icon, m_tray_menu.get());
    connect(m_tray.get(), &DesktopTray::activated, this, &Desktop::on_tray_activated);
}

// The first click brings a hidden pet back; once the pet is out, a click opens the chat.
void Desktop::on_tray_activated() {
    if (m_stopped)
        return;
    if (!m_pet->isVisible())
        show_pet();
    else
        show_chat();
}

void Desktop::set_hide_hotkey_available(bool available) {
    m_hide_hotkey_available = available;
}

void Desktop::announce_partner_message(const QString &preview) {
    if (m_stopped)
        return;
    if (m_window->isVisible() && !m_window->isActiveWindow())
        alert_window(m_window.get());
    if (!m_pet->isVisible())
        m_notifications->notify_message(partner_display_name(), preview, partner_picture());
}

void Desktop::set_unread(int count) {
    m_tray->set_unread(count);
    if (count <= 0)
        m_notifications->withdraw_message();
}

// The partner's own character, so a notice from 一二 does not show the brown bear.
QString Desktop::partner_picture() const {
    const std::optional<Account> &account = m_session.account();
    return account ? packaged_avatar_path(account->partner.role) : QString();
}

// Without an account, or with a role that names no known skin, the neutral "TA" is used.
QString Desktop::partner_display_name() const {
    const std::optional<Account> &account = m_session.account();
    const std::optional<Skin> skin = account ? skin_from_text(account->partner.role) : std::nullopt;
    return skin ? pet_texts::character_name(*skin) : QStringLiteral("TA");
}

// Three states choose the chat entry's text: signed out, signed in without a partner, and paired.
// The register entry shows only when signed out.
void Desktop::update_tray_menu() {
    if (!m_tray_chat)
        return;
    const bool session = m_session.signed_in();
    m_tray_chat->setText(!session                  ? TRAY_SIGN_IN_TEXT
                         : m_session.has_partner() ? TRAY_OPEN_TEXT
                                                   : TRAY_INVITE_TEXT);
    m_tray_register->setVisible(!session);
}

// With the pet on the screen the program plainly still runs: there is nothing to say.
void Desktop::notify_hidden() {
    remember_chat_window();
    if (m_tray->available() && !m_pet->isVisible())
        show_hint(STILL_RUNNING);
}

// On Linux a hint goes through the notification service first: Qt's own balloon for an XEmbed
// tray does not know where the tray put the icon and opens in the screen's corner. The tray's
// balloon stays the fallback, and the only way elsewhere.
void Desktop::show_hint(const Notice &notice) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Kept because a refusal comes later, as a signal that doesn't carry the text.
    m_last_hint = notice;
    m_notifications->notify_hint(DISPLAY_NAME, notice.text, notice.duration_ms);
#else
    m_tray->show_message(DISPLAY_NAME, notice.text, notice.duration_ms);
#endif
}

void Desktop::show_chat() {
    if (!m_session.signed_in()) {
        open_account_website(QStringLiteral("/login/"));
        return;
    }
    if (!m_session.has_partner()) {
        open_pairing();
        return;
    }
    if (!m_chat_page) {
        m_pet->show_notice(CONNECTING_PARTNER.text, CONNECTING_PARTNER.duration_ms);
        return;
    }
    m_window->setProperty("kezuChatRequested", true);
#ifdef Q_OS_MACOS
    QTimer::singleShot(0, this, [this] { _present_chat_window(); });
#else
    _present_chat_window();
#endif
}

void Desktop::_present_chat_window(int attempt) {
    if (!m_window->property("kezuChatRequested").toBool() || m_stopped || !m_session.has_partner() ||
        !m_chat_page)
        return;
#ifdef Q_OS_MACOS
    // A window shown while a menu is open would be put behind it: wait for the menu to close.
    if (QWidget *popup = QApplication::activePopupWidget(); popup && popup->isVisible()) {
        if (attempt < 10)
            QTimer::singleShot(50, this, [this, attempt] { _present_chat_window(attempt + 1); });
        return;
    }
#else
    Q_UNUSED(attempt)
#endif
    if (m_window->isMinimized())
        m_window->showNormal();
    m_stack->setCurrentWidget(m_chat_page);
    if (!m_window->isVisible())
        place_chat_window();
    m_window->show();
#ifdef Q_OS_MACOS
    _recover_chat_window_position();
#endif
    m_window->raise();
    m_window->activateWindow();
    // Typing can start at once; the window hands the focus over as it becomes active.
    m_chat_page->composer()->input()->setFocus(Qt::ActiveWindowFocusReason);
    emit chat_presented();
}

// The first time in a run the window goes where it last stood, if that is still on a screen;
// otherwise, and whenever it would cover its pet, beside the pet on the pet's screen.
void Desktop::place_chat_window() {
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    // Later in the run it stays where the user left it.
    bool placed = true;
    if (!std::exchange(m_chat_window_placed, true)) {
        const std::optional<QRect> frame = usable_remembered_frame(m_settings.chat_window_geometry(), areas);
        placed = frame.has_value();
        if (frame) {
            m_window->resize(frame->size());
            m_window->move(frame->topLeft());
        }
    }
    const QRect pet = m_pet->frameGeometry();
    if (placed && !(m_pet->isVisible() && m_window->frameGeometry().intersects(pet)))
        return;
    const QList<ScreenArea> screens = m_pet->screen_areas();
    const int index = choose_screen(pet, screens);
    QRect area = index >= 0 ? screens[index].available : QRect();
    if (area.isEmpty() && !areas.isEmpty())
        area = areas.first();
    m_window->move(chat_window_beside_pet(m_window->frameGeometry().size(), pet, area));
}

void Desktop::remember_chat_window() {
    if (m_chat_window_placed && !m_window->isMaximized() && !m_window->isFullScreen())
        m_settings.set_chat_window_geometry(QRect(m_window->pos(), m_window->size()));
}

// Hands the frame and the usable area of each screen to rescued_window_frame, which returns a
// value only when the window has to move. The target is the screen under the cursor, or else the
// primary one. Maximized and full-screen windows are left as they are.
void Desktop::_recover_chat_window_position() {
    if (m_window->isMaximized() || m_window->isFullScreen())
        return;
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    const QScreen *target = QGuiApplication::screenAt(QCursor::pos());
    if (!target)
        target = QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect frame = m_window->frameGeometry();
    const std::optional<QRect> rescued = rescued_window_frame(frame, areas, target->availableGeometry());
    if (!rescued)
        return;
    // The rescued rectangle is a frame, but resize() takes the size without decoration. A frame of
    // 800x628 around a window of 800x600 gives 0x28, so a rescued frame of 800x500 becomes
    // resize(800x472). move() does count from the frame's corner and needs no correction.
    const QSize decoration = frame.size() - m_window->size();
    if (rescued->size() != frame.size())
        m_window->resize(rescued->size() - decoration);
    m_window->move(rescued->topLeft());
}

void Desktop::on_macos_application_state_changed(Qt::ApplicationState state) {
#ifdef Q_OS_MACOS
    // Deferred until the activation has been handled, so the checks in restore_hidden_macos_pet
    // see the state that results from it.
    if (state == Qt::ApplicationActive)
        QTimer::singleShot(0, this, &Desktop::restore_hidden_macos_pet);
#else
    Q_UNUSED(state)
#endif
}

void Desktop::restore_hidden_macos_pet() {
#ifdef Q_OS_MACOS
    if (m_stopped || m_screenshots.active() || m_pet->isVisible())
        return;
    m_pet->bring_onto_screen();
    m_pet->show();
#endif
}

void Desktop::show_pet() {
    m_pet->show();
    m_pet->raise();
    m_pet->activateWindow();
}

// The notice's text depends on which ways back exist, the tray or the hotkey. Without a tray the
// hint goes straight to the notice service, and if that refuses too, on_hint_unavailable may show
// the pet again.
void Desktop::hide_pet() {
    m_pet->hide();
    const Notice notice = pet_hidden_notice(m_tray->available(), m_hide_hotkey_available);
    if (m_tray->available())
        show_hint(notice);
    else
        m_notifications->notify_hint(DISPLAY_NAME, notice.text, notice.duration_ms);
}

// No notice service took the hint: the tray's balloon says it instead. Without a tray or a hotkey
// either, the user would be left with no pet and no word of how to get it back: it stays.
void Desktop::on_hint_unavailable() {
    if (m_stopped)
        return;
    if (m_tray->available()) {
        if (m_last_hint)
            m_tray->show_message(DISPLAY_NAME, m_last_hint->text, m_last_hint->duration_ms);
        m_last_hint.reset();
        return;
    }
    if (m_pet->isVisible() || m_hide_hotkey_available)
        return;
    show_pet();
    m_pet->show_notice(PET_CANNOT_HIDE.text, PET_CANNOT_HIDE.duration_ms);
}

void Desktop::toggle_pet_visibility() {
    if (m_pet->isVisible())
        hide_pet();
    else
        show_pet();
}

// Qt appends the application's display name to every window title that does not already end with
// it ("Kezu桌宠 · white" would become "Kezu桌宠 · white — Kezu桌宠"). With the instance in the
// display name, the chat window and the pet carry exactly their title, and every other window
// names the instance once, in the appended part.
void Desktop::name_windows_for_instance() {
    qApp->setApplicationDisplayName(m_config.window_title());
    m_pet->setWindowTitle(m_config.window_title());
    m_window->setWindowTitle(m_config.window_title());
}

// Copies with different instance ids restore the same stored place (a shared data folder) or the
// same default corner: the later one opens beside the pets already standing there. The place it
// takes is not stored, so the stored one stays this data folder's own choice.
void Desktop::keep_pet_apart_from_other_copies(const QString &pet_places_dir) {
    const QString folder = pet_places_dir.isEmpty() ? PetPlaceRegistry::default_folder() : pet_places_dir;
    m_pet_places = std::make_unique<PetPlaceRegistry>(folder, instance_lock_name(m_config.instance_id()));
    const QList<QRect> taken = m_pet_places->others();
    if (!taken.isEmpty()) {
        const QList<ScreenArea> screens = m_pet->screen_areas();
        const int screen = choose_screen(m_pet->frameGeometry(), screens);
        const QRect area = screen < 0 ? QRect() : screens[screen].available;
        const QPoint place = place_beside(m_pet->pos(), m_pet->size(), taken, area);
        if (place != m_pet->pos())
            m_pet->move(place);
    }
    m_pet_places->publish(QRect(m_pet->pos(), m_pet->size()));

    // A drag reports every step; the record follows once the pet rests.
    m_pet_place_timer = new QTimer(m_pet);
    m_pet_place_timer->setSingleShot(true);
    m_pet_place_timer->setInterval(300);
    connect(m_pet_place_timer, &QTimer::timeout, this,
            [this] { m_pet_places->publish(QRect(m_pet->pos(), m_pet->size())); });
    connect(m_pet, &PetWindow::position_changed, m_pet_place_timer, qOverload<>(&QTimer::start));
    connect(m_pet, &PetWindow::size_preset_changed, m_pet_place_timer, qOverload<>(&QTimer::start));
}

QString Desktop::account_website_link(const QString &path, const QString &desktop_nonce) const {
    const QString website = m_config.website_url();
    if (website.isEmpty())
        return {};
    QUrl url(website);
    url.setPath(path);
    QString query = QStringLiteral("source=desktop");
    if (m_config.instance_id() != QLatin1String("default"))
        query +=
            QStringLiteral("&instance=") + QString::fromUtf8(QUrl::toPercentEncoding(m_config.instance_id()));
    if (!desktop_nonce.isEmpty())
        query += QStringLiteral("&desktop_nonce=") + desktop_nonce;
    url.setQuery(query);
    return url.toString();
}

void Desktop::open_account_website(const QString &path) {
    if (m_config.website_url().isEmpty()) {
        m_pet->show_notice(WEBSITE_MISSING.text, WEBSITE_MISSING.duration_ms);
        return;
    }
    open_url(account_website_link(path, m_website_nonces.issue()));
    // The hint names what is still to be done there; a paired user has nothing left to do.
    if (!m_session.account())
        m_pet->show_notice(WEBSITE_SIGN_IN.text, WEBSITE_SIGN_IN.duration_ms);
    else if (!m_session.has_partner())
        m_pet->show_notice(WEBSITE_INVITE.text, WEBSITE_INVITE.duration_ms);
}

// An invitation needs an account, so a signed-out user is sent to the login page first.
void Desktop::open_pairing() {
    open_account_website(m_session.account() ? QStringLiteral("/invite/") : QStringLiteral("/login/"));
}

} // namespace lintor

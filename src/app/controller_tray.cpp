// The program's presence on the desktop: tray icon and menu, the pet's visibility, presenting the
// chat window, the account website, and the user's own status and avatar.
#include "app/application_controller.h"

#include "app/settings.h"

#include "app/avatar_update_worker.h"
#include "app/main_window.h"
#include "app/pet_place_registry.h"
#include "app/single_instance.h"
#include "app/status_update_worker.h"
#include "app/window_rescue.h"
#include "common/constants.h"
#include "common/vocabulary.h"
#include "net/api_client.h"
#include "pet/pet_geometry.h"
#include "pet/pet_window.h"
#include "store/local_store.h"
#include "widgets/image_viewer.h"
#include "widgets/kezu_context_menu.h"
#include "windows/chat_page.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace lintor {

// Builds the menu first and the icon after it. The icon is a child of the main window, so that
// window must exist by then.
void ApplicationController::create_tray() {
    m_tray_menu = std::make_unique<KezuContextMenu>();
#ifdef Q_OS_WIN
    const QString show_text = QStringLiteral("显示桌宠（Alt+H）");
#else
    const QString show_text = QStringLiteral("显示桌宠");
#endif
    m_tray_menu->addAction(show_text, this, &ApplicationController::show_pet);
    // The text stays empty here because it depends on the account; update_tray_menu sets it.
    m_tray_chat = m_tray_menu->addAction(QString(), this, &ApplicationController::show_chat);
    m_tray_register = m_tray_menu->addAction(QStringLiteral("注册Kezu账号"), this,
                                             [this] { open_account_website(QStringLiteral("/register/")); });
    // Notebook, screenshot and update entries join the menu with their capabilities.
    m_tray_menu->addSeparator();
    m_tray_menu->addAction(QStringLiteral("退出程序"), this, &ApplicationController::quit);
    // Refreshing just before the menu opens keeps the entries right even if the account changed
    // without a call to update_tray_menu.
    connect(m_tray_menu.get(), &QMenu::aboutToShow, this, &ApplicationController::update_tray_menu);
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
    m_tray = new QSystemTrayIcon(icon, m_window.get());
    m_tray->setToolTip(DISPLAY_NAME);
    // The tray icon does not take ownership of its menu, so m_tray_menu must live as long as the
    // icon uses it.
    m_tray->setContextMenu(m_tray_menu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            show_pet();
    });
#ifdef Q_OS_MACOS
    // The menu bar is not always ready when the program starts.
    m_tray->show();
    // Showing an icon that is already visible does no harm. With m_tray as the context object, a
    // pending call is dropped if the icon is destroyed first.
    for (int delay : {500, 2000})
        QTimer::singleShot(delay, m_tray, &QSystemTrayIcon::show);
#else
    // Without a system tray the icon stays invisible, and notify_hidden and hide_pet then show no
    // message.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
#endif
}

void ApplicationController::update_tray_menu() {
    // Sign-in and logout also call this, possibly before create_tray has made the entries.
    if (!m_tray_chat)
        return;
    const bool session = m_token.has_value() && m_user.is_object();
    // Three cases: no session offers the login, a session without a partner the invitation, and a
    // session with a partner the chat. show_chat makes the same distinction when the entry is
    // chosen. Registration is offered only without a session.
    m_tray_chat->setText(!session        ? QStringLiteral("登录Kezu")
                         : has_partner() ? QStringLiteral("打开Kezu")
                                         : QStringLiteral("邀请 TA 来Kezu"));
    m_tray_register->setVisible(!session);
}

void ApplicationController::notify_hidden() {
    if (m_tray && m_tray->isVisible())
        m_tray->showMessage(DISPLAY_NAME, QStringLiteral("程序仍在后台运行，可双击托盘图标显示桌宠。"),
                            QSystemTrayIcon::Information, 1800);
}

// Goes through what the chat needs in order: a session, a partner, a page. The first one lacking
// decides what happens instead: the login page, the invitation page or a short notice.
void ApplicationController::show_chat() {
    if (!m_token || !m_user.is_object()) {
        open_account_website(QStringLiteral("/login/"));
        return;
    }
    if (!has_partner()) {
        open_pairing();
        return;
    }
    if (!m_chat_page) {
        m_pet->bubble().show_temporary_notice(QStringLiteral("正在连接 TA，稍等一下啦"), 2500);
        return;
    }
    // Marks that the window is wanted. _present_chat_window checks the mark each time it runs, so
    // clearing it calls off a presentation that is still waiting.
    m_window->setProperty("kezuChatRequested", true);
#ifdef Q_OS_MACOS
    QTimer::singleShot(0, this, [this] { _present_chat_window(); });
#else
    _present_chat_window();
#endif
}

// Tests everything again because it may run some time after show_chat: the user can have logged
// out, lost the partner or quit in between.
void ApplicationController::_present_chat_window(int attempt) {
    if (!m_window->property("kezuChatRequested").toBool() || m_quitting || !has_partner() || !m_chat_page)
        return;
#ifdef Q_OS_MACOS
    // A window shown while a menu is open would be put behind it: wait for the menu to close.
    if (QWidget *popup = QApplication::activePopupWidget(); popup && popup->isVisible()) {
        // Attempts 0 to 9 each schedule another try after 50 ms, which gives the menu about half a
        // second to close. If a popup is still open at attempt 10, the window is not shown.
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
    // The window is shown before its position is checked, because frameGeometry includes the title
    // bar and borders only once the window system has framed the window.
    m_window->show();
#ifdef Q_OS_MACOS
    _recover_chat_window_position();
#endif
    m_window->raise();
    m_window->activateWindow();
    clear_unread();
}

// Brings the chat window back when its frame does not fit the present screens, for example after a
// monitor was unplugged. rescued_window_frame decides; no result means the window stays where it
// is.
void ApplicationController::_recover_chat_window_position() {
    // The system sets the geometry in these states, so moving or resizing would work against it.
    if (m_window->isMaximized() || m_window->isFullScreen())
        return;
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    // The screen under the cursor is preferred, as the user is most likely looking there. screenAt
    // gives null when the point lies on no screen, and the primary screen is null when there is
    // none at all.
    const QScreen *target = QGuiApplication::screenAt(QCursor::pos());
    if (!target)
        target = QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect frame = m_window->frameGeometry();
    const std::optional<QRect> rescued = rescued_window_frame(frame, areas, target->availableGeometry());
    if (!rescued)
        return;
    // The rescued frame includes the decoration, but resize() takes the size without it. With a
    // frame of 800x628 around a window of 800x600 the decoration is 0x28, so a rescued frame of
    // 700x528 becomes resize(700, 500). move() already counts from the frame's corner and needs no
    // correction.
    const QSize decoration = frame.size() - m_window->size();
    if (rescued->size() != frame.size())
        m_window->resize(rescued->size() - decoration);
    m_window->move(rescued->topLeft());
}

void ApplicationController::on_macos_application_state_changed(Qt::ApplicationState state) {
#ifdef Q_OS_MACOS
    // Clicking the Dock icon activates the program, which is how a hidden pet comes back. The zero
    // delay lets the activation finish first.
    if (state == Qt::ApplicationActive)
        QTimer::singleShot(0, this, &ApplicationController::restore_hidden_macos_pet);
#else
    Q_UNUSED(state)
#endif
}

// Does nothing while quitting, updating or taking a screenshot, when a pet that suddenly appears
// would be in the way.
void ApplicationController::restore_hidden_macos_pet() {
#ifdef Q_OS_MACOS
    if (m_quitting || m_update_in_progress || m_app->property("kezuScreenshotActive").toBool() ||
        m_pet->isVisible())
        return;
    // Done before show(), so the pet does not appear first at a place that is no longer on a
    // screen.
    m_pet->placement().ensure_visible_on_screen();
    m_pet->show();
#endif
}

void ApplicationController::show_pet() {
    m_pet->show();
    m_pet->raise();
    m_pet->activateWindow();
}

// The message explains how to get the pet back. It needs a visible tray icon to be shown from;
// without one the pet is hidden silently.
void ApplicationController::hide_pet() {
    m_pet->hide();
    if (m_tray && m_tray->isVisible()) {
#ifdef Q_OS_MACOS
        const QString text =
            QStringLiteral("桌宠已隐藏，点击 Dock 中的Kezu图标即可恢复，也可以使用顶部菜单栏。");
#else
        const QString text = QStringLiteral("桌宠已隐藏，可按 Alt+H 或从系统托盘恢复。");
#endif
        m_tray->showMessage(DISPLAY_NAME, text, QSystemTrayIcon::Information, 2500);
    }
}

void ApplicationController::toggle_pet_visibility() {
    if (m_pet->isVisible())
        hide_pet();
    else
        show_pet();
}

void ApplicationController::name_windows_for_instance() {
    m_pet->setWindowTitle(m_config.window_title());
    m_image_viewer->setWindowTitle(m_config.instance_title(m_image_viewer->windowTitle()));
}

// Copies with different instance ids restore the same stored place (a shared data folder) or the
// same default corner: the later one opens beside the pets already standing there. The place it
// takes is not stored, so the stored one stays this data folder's own choice.
void ApplicationController::keep_pet_apart_from_other_copies() {
    // A folder given in the options takes precedence over the default one.
    const QString folder =
        m_options.pet_places_dir.isEmpty() ? PetPlaceRegistry::default_folder() : m_options.pet_places_dir;
    m_pet_places = std::make_unique<PetPlaceRegistry>(folder, instance_lock_name(m_config.instance_id()));
    // The other copies' rectangles are read before this pet publishes its own.
    const QList<QRect> taken = m_pet_places->others();
    if (!taken.isEmpty()) {
        const QList<ScreenArea> screens = m_pet->placement().screen_areas();
        const int screen = choose_screen(m_pet->frameGeometry(), screens);
        // A negative index means that no screen was chosen; place_beside then gets an empty area.
        const QRect area = screen < 0 ? QRect() : screens[screen].available;
        const QPoint place = place_beside(m_pet->pos(), m_pet->size(), taken, area);
        if (place != m_pet->pos())
            m_pet->move(place);
    }
    // Published even when the pet did not move, so that copies started later can keep clear of it.
    m_pet_places->publish(QRect(m_pet->pos(), m_pet->size()));

    // A drag reports every step; the record follows once the pet rests.
    m_pet_place_timer = new QTimer(m_pet);
    m_pet_place_timer->setSingleShot(true);
    m_pet_place_timer->setInterval(300);
    // start() on a running timer begins the interval again, so the record is written 300 ms after
    // the last change. Steps at 0, 100 and 200 ms lead to one write at 500 ms.
    connect(m_pet_place_timer, &QTimer::timeout, this,
            [this] { m_pet_places->publish(QRect(m_pet->pos(), m_pet->size())); });
    connect(m_pet, &PetWindow::position_changed, m_pet_place_timer, qOverload<>(&QTimer::start));
    connect(m_pet, &PetWindow::size_preset_changed, m_pet_place_timer, qOverload<>(&QTimer::start));
}

// Returns an empty string when no website is configured, which open_account_website reports to the
// user. The given path replaces any path in the configured address.
QString ApplicationController::account_website_link(const QString &path) const {
    const QString website = m_config.website_url();
    if (website.isEmpty())
        return {};
    QUrl url(website);
    url.setPath(path);
    QString query = QStringLiteral("source=desktop");
    // The default instance is left out of the query. Encoding keeps special characters inside the
    // value: the id a&b gives source=desktop&instance=a%26b, where a bare & would begin another
    // parameter.
    if (m_config.instance_id() != QLatin1String("default"))
        query +=
            QStringLiteral("&instance=") + QString::fromUtf8(QUrl::toPercentEncoding(m_config.instance_id()));
    url.setQuery(query);
    return url.toString();
}

void ApplicationController::open_account_website(const QString &path) {
    const QString link = account_website_link(path);
    if (link.isEmpty()) {
        m_pet->bubble().show_temporary_notice(QStringLiteral("官网地址未配置"), 3000);
        return;
    }
    open_url(link);
    // The hint names what is still to be done there; a paired user has nothing left to do.
    if (!m_user.is_object())
        m_pet->bubble().show_temporary_notice(QStringLiteral("请在官网登录或注册"), 4000);
    else if (!has_partner())
        m_pet->bubble().show_temporary_notice(QStringLiteral("请在官网邀请 TA 并完成绑定"), 4000);
}

void ApplicationController::open_pairing() {
    open_account_website(m_user.is_object() ? QStringLiteral("/invite/") : QStringLiteral("/login/"));
}

// A guest's choice is stored locally and shown at once. With an account the choice goes to the
// server first, and the pet changes only when on_status_updated receives the answer.
void ApplicationController::set_own_status(const QString &code) {
    if (!m_token || !m_user.is_object()) {
        const std::optional<QString> status = normalize_status(code);
        // A code that cannot be normalized is stored as null, and the pet gets an empty status.
        write_setting(*m_store, settings::GUEST_STATUS, status ? Json(ustr(*status)) : Json());
        m_pet->profile().set_own_status(status.value_or(QString()));
        m_pet->expressions().clear_last_meme_path();
        // While the pet shows typing, its expression is left alone.
        if (!m_pet->expressions().typing())
            m_pet->expressions().restore_base_state();
        m_pet->profile().show_own_status_confirmation();
        return;
    }
    // A second choice is turned away with a notice, not queued.
    if (m_status_update_worker) {
        m_pet->bubble().show_temporary_notice(QStringLiteral("正在更新状态…"), 2000);
        return;
    }
    const QString token = *m_token;
    auto *worker = new StatusUpdateWorker(m_api.get(), token, code, this);
    m_status_update_worker = worker;
    // The answer counts only for the session that asked. After a logout or a new sign-in the
    // tokens differ and the record is dropped.
    connect(worker, &AccountUpdateWorker::succeeded, this, [this, token](const Json &record) {
        if (m_token && *m_token == token)
            on_status_updated(record);
    });
    connect(worker, &AccountUpdateWorker::failed, this, [this](const QString &message) {
        m_pet->bubble().show_temporary_notice(QStringLiteral("状态更新失败：") + message, 4000);
    });
    // finished follows success and failure alike, so the next status change is possible in both
    // cases.
    connect(worker, &QThread::finished, this, [this, worker] {
        if (m_status_update_worker == worker)
            m_status_update_worker = nullptr;
        worker->deleteLater();
    });
    worker->start();
}

void ApplicationController::on_status_updated(const Json &record) {
    if (!record.is_object())
        return;
    // The record replaces the whole account record, so has_partner below already answers from the
    // new one.
    m_user = record;
    apply_account_statuses();
    if (!has_partner()) {
        m_pet->expressions().clear_last_meme_path();
        if (!m_pet->expressions().typing())
            m_pet->expressions().restore_base_state();
    }
    m_pet->profile().show_own_status_confirmation();
}

// Needs both a record and a page. It can be called before the page exists, because
// open_chat_session calls it again for each new page.
void ApplicationController::apply_chat_avatars() {
    if (!m_user.is_object() || !m_chat_page)
        return;
    QString own_role = json_text(json_member(m_user, "own_role"));
    if (own_role.isEmpty())
        own_role = QStringLiteral("brown");
    // Passes an empty text on as no value, so the page can tell a missing role or avatar from a
    // set one.
    const auto optional_text = [](const Json &value) -> std::optional<QString> {
        const QString text = json_text(value);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    m_chat_page->set_avatars(own_role, optional_text(json_member(m_user, "partner_role")),
                             optional_text(json_member(m_user, "own_avatar")),
                             optional_text(json_member(m_user, "partner_avatar")));
}

// One change runs at a time, and a further request is ignored without a notice. The page's profile
// controls are disabled meanwhile and enabled again when the worker finishes, whatever the result.
void ApplicationController::update_avatar(const QString &choice) {
    if (!m_token || !m_user.is_object() || m_avatar_worker)
        return;
    const QString token = *m_token;
    if (m_chat_page)
        m_chat_page->set_profile_enabled(false);
    auto *worker = new AvatarUpdateWorker(m_api.get(), token, choice, SYSTEM_AVATAR_IDS, this);
    m_avatar_worker = worker;
    connect(worker, &AccountUpdateWorker::succeeded, this, [this, token](const Json &result) {
        // The is_object() test matters for the write below: indexing a JSON null by key turns it
        // into an object, which would make a signed-out user look signed in.
        if (!m_token || *m_token != token || !m_user.is_object())
            return;
        // Only the avatar is taken from the answer; the rest of the account record stays as it
        // was.
        m_user["own_avatar"] = json_member(result, "avatar");
        apply_chat_avatars();
    });
    connect(worker, &AccountUpdateWorker::failed, this,
            [this](const QString &message) { m_pet->bubble().show_temporary_notice(message, 4000); });
    connect(worker, &QThread::finished, this, [this, worker] {
        if (m_avatar_worker == worker)
            m_avatar_worker = nullptr;
        worker->deleteLater();
        // The page is looked up again here because a logout or a new sign-in may have removed or
        // replaced it since the request began.
        if (m_chat_page)
            m_chat_page->set_profile_enabled(true);
    });
    worker->start();
}

} // namespace lintor

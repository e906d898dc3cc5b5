#include "app/application_controller.h"

#include "app/settings.h"

#include "app/activation_link.h"
#include "app/avatar_update_worker.h"
#include "app/file_transfer_bridge.h"
#include "app/image_transfer_bridge.h"
#include "app/main_window.h"
#include "app/meme_catalog_bridge.h"
#include "app/pet_place_registry.h"
#include "app/session_validation_worker.h"
#include "app/status_update_worker.h"
#include "common/constants.h"
#include "net/api_client.h"
#include "net/realtime_worker.h"
#include "pet/pet_window.h"
#include "reactions/meme_cache.h"
#include "reactions/meme_matcher.h"
#include "store/credential_store.h"
#include "store/local_store.h"
#include "widgets/image_viewer.h"
#include "windows/chat_page.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcController, "lintor.app")

// "pet_position" counts only as a list of exactly two integers.
std::optional<QPoint> stored_position(const Json &value) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() ||
        !value[1].is_number_integer())
        return std::nullopt;
    return QPoint(value[0].get<int>(), value[1].get<int>());
}

// The pet takes animations as plain (path, duration) pairs.
StateMatcher pet_matcher(StateAnimationMatcher matcher) {
    return [matcher = std::move(matcher)](const QString &key,
                                          const QString &skin) -> std::optional<StateAnimation> {
        const std::optional<MemeMatch> match = matcher(key, skin);
        if (!match)
            return std::nullopt;
        return StateAnimation{match->file_path, match->duration_ms};
    };
}

} // namespace

ApplicationController::ApplicationController(QApplication *app, Options options)
    : QObject(nullptr), m_app(app), m_options(options) {
    app->setQuitOnLastWindowClosed(false);
    open_url = [](const QString &url) {
        QDesktopServices::openUrl(QUrl(url));
    };

    m_api = std::make_unique<ApiClient>(m_config);
    m_store = std::make_unique<LocalStore>();
    m_credentials = std::make_unique<CredentialStore>(user_data_dir(), m_store.get());
    MemeMatcherOptions matcher_options;
    matcher_options.api_url = m_config.api_url();
    matcher_options.start_remote_loader = false;
    matcher_options.search_mode = QStringLiteral("reaction");
    matcher_options.require_login = true;
    m_meme_matcher = std::make_unique<MemeMatcher>(matcher_options);
    start_background([] {
        try {
            migrate_cache(default_meme_cache_dir());
        } catch (const std::exception &) {
            qCWarning(lcController) << "Legacy meme cache migration failed";
        }
    });

    m_image_viewer = std::make_unique<ImageViewer>();

    m_language_driven_enabled = read_setting(*m_store, settings::LANGUAGE_DRIVEN_ENABLED) == Json(true);
    m_token = m_credentials->load_token();

    m_window = std::make_unique<MainWindow>(m_config);
    m_stack = m_window->stack();
    app->setWindowIcon(QIcon(asset_path(APP_ICON_ASSET)));
    connect(m_window.get(), &MainWindow::hidden_to_tray, this, &ApplicationController::notify_hidden);

    m_pet = new PetWindow(Skin::white, Skin::brown, pet_matcher(m_meme_matcher->state_matcher()),
                          pet_matcher(m_meme_matcher->builtin_state_gif_matcher()));
    const Json preset = read_setting(*m_store, settings::PET_SIZE_PRESET);
    m_pet->placement().set_size_preset(preset.is_string() ? qstr(preset.get<std::string>())
                                                          : QStringLiteral("standard"));
    m_pet->placement().set_position_locked(read_setting(*m_store, settings::PET_POSITION_LOCKED) ==
                                           Json(true));
    if (auto position = stored_position(read_setting(*m_store, settings::PET_POSITION))) {
        m_pet->move(*position);
        m_pet->placement().ensure_visible_on_screen();
    } else {
        m_pet->placement().reset_position_and_size();
    }
    keep_pet_apart_from_other_copies();
    name_windows_for_instance();
    wire_pet();

    m_meme_bridge = new MemeCatalogBridge(m_window.get());
    m_image_bridge = new ImageTransferBridge(m_window.get());
    m_file_bridge = new FileTransferBridge(m_window.get());
    connect(m_meme_bridge, &MemeCatalogBridge::refreshed, &m_pet->expressions(),
            &PetExpressions::refresh_state_asset);
    connect(m_meme_bridge, &MemeCatalogBridge::session_expired, this,
            &ApplicationController::_on_realtime_session_expired);
    MemeCatalogBridge *bridge = m_meme_bridge;
    m_meme_matcher->set_auth_expired([bridge](const QString &token) { emit bridge->session_expired(token); });
    connect(m_file_bridge, &FileTransferBridge::download_failed, this,
            [this](const QString &text) { m_pet->bubble().show_temporary_notice(text, 4000); });

    m_reaction_notice_timer = new QTimer(m_window.get());
    m_reaction_notice_timer->setInterval(1500);

    m_meme_refresh_timer = new QTimer(m_window.get());
    m_meme_refresh_timer->setInterval(600000);
    connect(m_meme_refresh_timer, &QTimer::timeout, this, &ApplicationController::refresh_meme_catalog);
    m_meme_refresh_timer->start();
    m_session_check_timer = new QTimer(m_window.get());
    m_session_check_timer->setInterval(m_options.session_check_interval_ms);
    connect(m_session_check_timer, &QTimer::timeout, this, &ApplicationController::check_inactive_session);
    m_session_check_timer->start();
    // The update check arrives with the update flow; the timer is kept so its period lives here.
    m_update_check_timer = new QTimer(m_window.get());
    m_update_check_timer->setInterval(21600000);

    create_tray();
#ifdef Q_OS_MACOS
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &ApplicationController::on_macos_application_state_changed);
#endif

    reset_pet_to_guest();
    m_window->hide();
    m_pet->show();

    QTimer::singleShot(0, this, &ApplicationController::refresh_meme_catalog);
    QTimer::singleShot(0, this, &ApplicationController::restore_session);
}

ApplicationController::~ApplicationController() {
    _stop_realtime();
    // Workers, retiring realtime workers included, are children of the controller: they must have ended
    // before it deletes them.
    for (QThread *worker : findChildren<QThread *>(Qt::FindDirectChildrenOnly))
        worker->wait();
    delete m_pet;
    if (m_tray)
        m_tray->hide();
}

void ApplicationController::start_background(std::function<void()> work) {
    QThread *thread = QThread::create(std::move(work));
    thread->setParent(this); // deleted with the controller at the latest, after the wait below
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_background_threads.append(thread);
    thread->start();
}

void ApplicationController::wire_pet() {
    PetWindow *pet = m_pet;
    connect(pet, &PetWindow::open_chat, this, &ApplicationController::show_chat);
    connect(pet, &PetWindow::register_requested, this,
            [this] { open_account_website(QStringLiteral("/register/")); });
    connect(pet, &PetWindow::account_requested, this,
            [this] { open_account_website(QStringLiteral("/account/")); });
    connect(pet, &PetWindow::pairing_requested, this, &ApplicationController::open_pairing);
    connect(pet, &PetWindow::logout_requested, this, &ApplicationController::logout);
    connect(pet, &PetWindow::hide_requested, this, &ApplicationController::hide_pet);
    connect(pet, &PetWindow::status_requested, this, &ApplicationController::set_own_status);
    connect(pet, &PetWindow::quick_send_requested, this, [this](const QString &text) { send_message(text); });
    connect(pet, &PetWindow::interaction_requested, this, &ApplicationController::send_interaction);
    connect(pet, &PetWindow::image_paste_requested, this, [this](const QPixmap &) { send_pasted_image(); });
    connect(pet, &PetWindow::image_drop_requested, this, &ApplicationController::send_dropped_image);
    connect(pet, &PetWindow::remote_image_drop_requested, this, &ApplicationController::send_remote_image);
    connect(pet, &PetWindow::file_drop_requested, this, &ApplicationController::send_dropped_file);
    connect(pet, &PetWindow::link_drop_requested, this, &ApplicationController::send_link_message);
    connect(pet, &PetWindow::image_open_requested, this, &ApplicationController::open_local_image);
    connect(pet, &PetWindow::position_changed, this, [this](int x, int y) {
        write_setting(*m_store, settings::PET_POSITION, Json::array({x, y}));
    });
    connect(pet, &PetWindow::size_preset_changed, this, [this](const QString &preset) {
        write_setting(*m_store, settings::PET_SIZE_PRESET, ustr(preset));
    });
    connect(pet, &PetWindow::position_lock_changed, this,
            [this](bool locked) { write_setting(*m_store, settings::PET_POSITION_LOCKED, locked); });
}

void ApplicationController::handle_activation(const QString &raw_payload) {
    const QString payload = raw_payload.trimmed();
    if (!is_activation_link(payload)) {
        show_pet();
        return;
    }
    const QString grant = activation_query_value(payload, QStringLiteral("token"));
    if (grant.isEmpty()) {
        m_pet->bubble().show_temporary_notice(QStringLiteral("官网授权信息无效"), 3000);
        return;
    }
    m_pet->show();
    m_pet->raise();
    m_pet->bubble().show_temporary_notice(QStringLiteral("正在登录桌宠…"), 8000);
    _validate_session(grant, QStringLiteral("activation"));
}

void ApplicationController::quit() {
    _shutdown([this] { m_app->quit(); });
}

void ApplicationController::_shutdown(std::function<void()> on_ready) {
    if (m_quitting)
        return;
    if (notebook_shutdown && !notebook_shutdown()) {
        if (m_update_in_progress) {
            m_update_in_progress = false;
            if (m_chat_page)
                m_chat_page->set_sending_enabled(true);
        }
        return;
    }
    m_window->setProperty("kezuQuitting", true);
    m_app->setProperty("kezuQuitting", true);
    m_quitting = true;
    m_reaction_notice_timer->stop();

    QList<QPointer<QThread>> workers = m_background_threads;
    for (QThread *worker :
         {static_cast<QThread *>(m_avatar_worker), static_cast<QThread *>(m_status_update_worker),
          static_cast<QThread *>(m_session_validation_worker), static_cast<QThread *>(m_realtime)})
        workers.append(worker);
    for (RealtimeWorker *worker : std::as_const(m_retiring_realtime))
        workers.append(worker);

    _stop_realtime();
    if (m_tray)
        m_tray->hide();
    m_pet->hide();
    m_window->hide();

    // Workers end on their own (each REST call within its time-out); the event loop keeps running
    // meanwhile so their queued results still arrive.
    auto *wait_timer = new QTimer(this);
    wait_timer->setInterval(50);
    auto all_finished = [workers] {
        return std::none_of(workers.begin(), workers.end(),
                            [](const QPointer<QThread> &worker) { return worker && worker->isRunning(); });
    };
    connect(wait_timer, &QTimer::timeout, this, [wait_timer, all_finished, on_ready] {
        if (!all_finished())
            return;
        wait_timer->stop();
        wait_timer->deleteLater();
        on_ready();
    });
    if (all_finished()) {
        delete wait_timer;
        on_ready();
        return;
    }
    wait_timer->start();
}

void ApplicationController::_stop_realtime() {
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

} // namespace lintor

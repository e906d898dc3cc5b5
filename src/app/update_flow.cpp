#include "app/update_flow.h"

#include "app/desktop.h"
#include "app/desktop_tray.h"
#include "app/main_window.h"
#include "app/update_send_block.h"
#include "common/client_config.h"
#include "common/constants.h"
#include "pet/pet_window.h"
#include "updates/native_updater.h"
#include "updates/package_installer.h"
#include "updates/update_check_worker.h"
#include "updates/update_download_worker.h"
#include "updates/update_error.h"
#include "updates/update_version.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace lintor {
namespace {

const QString CHECK_TITLE = QStringLiteral("检查更新");
const QString CHECK_FAILED_TITLE = QStringLiteral("检查更新失败");
const QString PROMPT_TITLE = QStringLiteral("发现新版本");
const QString FAILED_TITLE = QStringLiteral("自动更新失败");
const QString NATIVE_BUSY = QStringLiteral("更新任务正在进行中，请查看更新窗口。");
const QString BUSY = QStringLiteral("更新任务正在进行中。");
const QString NO_ADDRESS = QStringLiteral("没有配置更新服务地址。");
const QString UNSUPPORTED = QStringLiteral("当前系统暂不支持检查更新。");
const QString MANDATORY_PARAGRAPH = QStringLiteral("该版本为必须更新，更新完成前暂停双人互动。");
const QString PAUSED_PARAGRAPH = QStringLiteral("当前版本已暂停双人互动。");
const QString UPDATE_NOW = QStringLiteral("立即更新");
const QString QUIT_APP = QStringLiteral("退出应用");
const QString LATER = QStringLiteral("稍后提醒");
const QString CANCEL_DOWNLOAD = QStringLiteral("取消下载");
const QString PREPARING = QStringLiteral("正在准备下载…");
const QString STARTING_INSTALLER = QStringLiteral("下载完成，正在启动安装程序…");

#if defined(Q_OS_MACOS)
const QString PROMPT_TAIL = QStringLiteral("点击“是”前往官网下载，新版下载后请覆盖旧版应用。");
#elif defined(Q_OS_WIN)
const QString PROMPT_TAIL = QStringLiteral("点击“是”后将自动下载、安装并重新启动。");
#else
// The package manager asks for the administrator's consent itself.
const QString PROMPT_TAIL = QStringLiteral("点击“立即更新”后将自动下载并校验，经系统授权安装后重新启动。");
#endif

QString mebibytes(qint64 bytes) {
    return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 1);
}

// A version names the installer's file; whatever follows its "-" or "+" comes from the manifest,
// so nothing but plain name characters reaches the path.
QString file_safe(const QString &version) {
    QString safe;
    for (QChar c : version) {
        const bool plain = (c >= QChar('0') && c <= QChar('9')) || (c >= QChar('a') && c <= QChar('z')) ||
                           (c >= QChar('A') && c <= QChar('Z')) || c == QChar('.') || c == QChar('-') ||
                           c == QChar('+');
        safe += plain ? c : QChar('_');
    }
    return safe.left(64);
}

} // namespace

UpdateFlow::UpdateFlow(const ClientConfig &config, UpdateSendBlock &send_block, PetWindow *pet,
                       Desktop &desktop, Options options, QObject *parent)
    : QObject(parent), m_config(config), m_send_block(send_block), m_pet(pet), m_desktop(desktop),
      m_options(std::move(options)) {
    connect(&m_send_block, &UpdateSendBlock::prompt_again_requested, this, &UpdateFlow::show_prompt_again);
}

UpdateFlow::~UpdateFlow() {
    for (QThread *thread :
         {static_cast<QThread *>(m_check.data()), static_cast<QThread *>(m_download.data())}) {
        if (thread) {
            thread->requestInterruption();
            thread->wait();
        }
    }
    delete m_prompt;
    delete m_progress;
}

void UpdateFlow::start() {
    if (m_options.first_check_delay_ms > 0)
        QTimer::singleShot(m_options.first_check_delay_ms, this, [this] { check_for_updates(false); });
    if (m_options.check_interval_ms > 0) {
        m_timer = new QTimer(this);
        m_timer->setInterval(m_options.check_interval_ms);
        connect(m_timer, &QTimer::timeout, this, [this] { check_for_updates(false); });
        m_timer->start();
    }
}

void UpdateFlow::check_for_updates(bool manual) {
    if (m_stopped)
        return;
    if (m_native && m_native->available()) {
        if (manual && !m_native->check())
            show_box(false, CHECK_TITLE, NATIVE_BUSY);
        return;
    }
    if (m_check || m_download || m_installer) {
        if (manual)
            show_box(false, CHECK_TITLE, BUSY);
        return;
    }
    const QString address = m_config.update_url();
    if (address.isEmpty()) {
        if (manual)
            show_box(true, CHECK_TITLE, NO_ADDRESS);
        return;
    }
    if (manual && m_pending) {
        show_update_prompt(*m_pending);
        return;
    }
    m_check_manual = manual;
    auto *worker = new UpdateCheckWorker(QUrl(address), configured_object_storage_host(), this);
    m_check = worker;
    connect(worker, &UpdateCheckWorker::checked, this, &UpdateFlow::on_update_checked);
    connect(worker, &UpdateCheckWorker::failed, this, &UpdateFlow::on_update_check_failed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void UpdateFlow::on_update_checked(const UpdateRelease &release) {
    if (m_stopped)
        return;
    bool newer = false;
    try {
        newer = is_newer_version(release.version(), CLIENT_VERSION);
    } catch (const UpdateError &failure) {
        on_update_check_failed(failure.message());
        return;
    }
    if (!newer) {
        m_pending.reset();
        delete m_prompt; // a prompt for the withdrawn release asks nothing any more
        m_send_block.set_required(false);
        set_update_available(false);
        if (m_check_manual)
            show_box(false, CHECK_TITLE,
                     QStringLiteral("当前已是最新版本 ") + CLIENT_VERSION + QStringLiteral("。"));
        return;
    }
    m_pending = release;
    set_update_available(true);
    m_send_block.set_required(release.is_mandatory_for(CLIENT_VERSION));
    show_update_prompt(release);
}

void UpdateFlow::on_update_check_failed(const QString &message) {
    if (m_check_manual && !m_stopped)
        show_box(true, CHECK_FAILED_TITLE, message);
}

void UpdateFlow::show_update_prompt(const UpdateRelease &release) {
    if (m_prompt || m_stopped)
        return;
    const bool mandatory = release.is_mandatory_for(CLIENT_VERSION);
    QString text = QStringLiteral("发现新版本 ") + release.version() + QStringLiteral("，当前版本 ") +
                   CLIENT_VERSION + QStringLiteral("。");
    if (mandatory)
        text += QStringLiteral("\n\n") + MANDATORY_PARAGRAPH;
    if (!release.release_notes().isEmpty()) {
        text += QStringLiteral("\n");
        for (const QString &note : release.release_notes())
            text += QStringLiteral("\n• ") + note;
    }
    text += QStringLiteral("\n\n") + PROMPT_TAIL;

    auto *box = new QMessageBox(QMessageBox::Information, PROMPT_TITLE, text, QMessageBox::NoButton,
                                m_desktop.window());
    box->setObjectName(QStringLiteral("updatePrompt"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    QPushButton *update = box->addButton(UPDATE_NOW, QMessageBox::AcceptRole);
    box->addButton(mandatory ? QUIT_APP : LATER, QMessageBox::RejectRole);
    box->setDefaultButton(update);
    m_prompt = box;
    connect(box, &QMessageBox::finished, this, [this, box, update, release, mandatory] {
        if (m_stopped)
            return;
        if (box->clickedButton() == update) {
#ifdef Q_OS_MACOS
            m_desktop.open_url(release.download_url().toString());
#else
            download_update(release);
#endif
        } else if (mandatory) {
            emit quit_requested();
        }
    });
    box->open();
}

void UpdateFlow::show_prompt_again() {
    if (m_pending && !m_send_block.in_progress())
        show_update_prompt(*m_pending);
}

void UpdateFlow::download_update(const UpdateRelease &release) {
    if (m_download || m_installer || m_stopped)
        return;
    m_send_block.set_in_progress(true);
    m_send_block.set_required(release.is_mandatory_for(CLIENT_VERSION));
    if (DesktopTray *tray = m_desktop.tray(); tray && tray->available())
        tray->show_message(DISPLAY_NAME,
                           QStringLiteral("正在下载版本 ") + release.version() +
                               QStringLiteral("，完成后将自动安装。"),
                           3000);
    auto *worker = new UpdateDownloadWorker(release, installer_path(release), this, m_options.timeouts);
    m_download = worker;
    show_update_progress(release, worker);
    connect(worker, &UpdateDownloadWorker::progress_changed, this, &UpdateFlow::on_update_download_progress);
    connect(worker, &UpdateDownloadWorker::downloaded, this, &UpdateFlow::install_downloaded_update);
    connect(worker, &UpdateDownloadWorker::failed, this, &UpdateFlow::on_update_download_failed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void UpdateFlow::show_update_progress(const UpdateRelease &release, UpdateDownloadWorker *worker) {
    close_progress();
    const bool mandatory = release.is_mandatory_for(CLIENT_VERSION);
    auto *dialog = new QProgressDialog(m_desktop.window(),
                                       Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    dialog->setObjectName(QStringLiteral("updateProgress"));
    dialog->setWindowTitle(QStringLiteral("正在更新到 ") + release.version());
    dialog->setLabelText(PREPARING);
    dialog->setRange(0, 1000);
    dialog->setValue(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setMinimumWidth(360);
    if (mandatory) {
        dialog->setCancelButton(nullptr);
        dialog->setWindowModality(Qt::ApplicationModal);
    } else {
        dialog->setCancelButtonText(CANCEL_DOWNLOAD);
        connect(dialog, &QProgressDialog::canceled, this, [worker = QPointer(worker)] {
            if (worker)
                worker->requestInterruption();
        });
    }
    m_progress = dialog;
    dialog->show();
}

void UpdateFlow::on_update_download_progress(qint64 received, qint64 total) {
    if (!m_progress)
        return;
    if (total > 0) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(std::min<qint64>(1000, received * 1000 / total)));
        m_progress->setLabelText(QStringLiteral("正在下载：") + mebibytes(received) +
                                 QStringLiteral(" MB / ") + mebibytes(total) + QStringLiteral(" MB"));
    } else {
        m_progress->setRange(0, 0);
        m_progress->setLabelText(QStringLiteral("正在下载：") + mebibytes(received) + QStringLiteral(" MB"));
    }
}

void UpdateFlow::on_update_download_failed(const QString &message) {
    // Also the installer's own report: it goes once its signal has returned.
    if (m_installer)
        m_installer.release()->deleteLater();
    m_send_block.set_in_progress(false);
    close_progress();
    if (m_stopped)
        return;
    if (m_pending && m_send_block.required()) {
        auto *box = new QMessageBox(QMessageBox::Warning, FAILED_TITLE,
                                    message + QStringLiteral("\n\n") + PAUSED_PARAGRAPH,
                                    QMessageBox::Retry | QMessageBox::Close, m_desktop.window());
        box->setObjectName(QStringLiteral("updateFailure"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->setDefaultButton(QMessageBox::Retry);
        box->button(QMessageBox::Retry)->setText(QStringLiteral("重试"));
        box->button(QMessageBox::Close)->setText(QStringLiteral("关闭"));
        connect(box, &QMessageBox::finished, this, [this, box] {
            if (m_stopped)
                return;
            if (box->clickedButton() == box->button(QMessageBox::Retry) && m_pending)
                download_update(*m_pending);
            else
                emit quit_requested();
        });
        box->open();
        return;
    }
    show_box(true, FAILED_TITLE, message);
}

void UpdateFlow::install_downloaded_update(const QString &installer_path) {
    if (m_stopped)
        return;
    if (m_progress) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(1000);
        m_progress->setLabelText(STARTING_INSTALLER);
        m_progress->setCancelButton(nullptr);
    }
    m_installer = m_options.installer ? m_options.installer() : make_package_installer();
    if (!m_installer) {
        on_update_download_failed(QStringLiteral("无法启动更新安装程序。"));
        return;
    }
    connect(m_installer.get(), &PackageInstaller::installed, this, [this] {
        close_progress();
        emit relaunch_requested();
    });
    connect(m_installer.get(), &PackageInstaller::failed, this, &UpdateFlow::on_update_download_failed);
    connect(m_installer.get(), &PackageInstaller::unavailable, this,
            [this, installer_path] { on_installer_unavailable(installer_path); });
    m_installer->install(installer_path);
}

// No privileged installer here: the verified package waits in its folder for the user's own
// package manager. A mandatory release keeps sending paused until the new version runs.
void UpdateFlow::on_installer_unavailable(const QString &path) {
    if (m_installer)
        m_installer.release()->deleteLater();
    m_send_block.set_in_progress(false);
    close_progress();
    m_desktop.open_url(QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString());
    show_box(
        false, PROMPT_TITLE,
        QStringLiteral("新版本已下载并通过校验：\n") + QDir::toNativeSeparators(path) +
            QStringLiteral("\n\n这台电脑无法请求系统授权自动安装，请用软件包管理器安装它，然后重新启动 ") +
            DISPLAY_NAME + QStringLiteral("。"));
}

void UpdateFlow::close_progress() {
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
    }
    m_progress = nullptr;
}

void UpdateFlow::set_update_available(bool available) {
    if (m_pet)
        m_pet->set_update_available(available);
}

void UpdateFlow::show_box(bool warning, const QString &title, const QString &text) {
    auto *box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                                QMessageBox::Ok, m_desktop.window());
    box->setObjectName(QStringLiteral("updateNotice"));
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->open();
}

QString UpdateFlow::installer_path(const UpdateRelease &release) const {
    const QString folder = m_options.updates_dir.isEmpty()
                               ? QDir(user_data_dir()).filePath(QStringLiteral("updates"))
                               : m_options.updates_dir;
#if defined(Q_OS_WIN)
    const QString name =
        QStringLiteral("Lintor-Setup-") + file_safe(release.version()) + QStringLiteral(".exe");
#else
    const QString name = QStringLiteral("lintor_") + file_safe(release.version()) + QStringLiteral(".deb");
#endif
    return QDir(folder).filePath(name);
}

void UpdateFlow::resume_after_abandoned_quit() {
    if (!m_download && !m_installer)
        m_send_block.set_in_progress(false);
}

QList<QThread *> UpdateFlow::stop() {
    m_stopped = true;
    if (m_timer)
        m_timer->stop();
    delete m_prompt;
    close_progress();
    QList<QThread *> running;
    if (m_check)
        running.append(m_check);
    if (m_download) {
        // Quitting cancels a download: waiting out hundreds of megabytes would hold the quit.
        m_download->requestInterruption();
        running.append(m_download);
    }
    return running;
}

} // namespace lintor

#pragma once

#include "updates/update_download.h"
#include "updates/update_release.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QProgressDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;
class QTimer;

namespace lintor {

class ClientConfig;
class Desktop;
class NativeUpdater;
class PackageInstaller;
class PetWindow;
class UpdateCheckWorker;
class UpdateDownloadWorker;
class UpdateSendBlock;

// The program's side of updating itself: when to look for a newer release, how the answer is
// judged, the prompt with the release notes, the verified download with its progress, the
// hand-over to the system's installer, and the failure boxes. A mandatory release (or one whose
// minimum version this client is below) pauses sending through the UpdateSendBlock until the user
// updates or quits. On macOS, where the native updater answers, it does the work instead.
//
// Every box is opened, never run: the event loop keeps serving frames and timers while one shows,
// and its answer arrives as a signal.
//
// Signals: `quit_requested()` when the user refuses a mandatory release or closes its failure
// box; `relaunch_requested()` once the new version is installed (the program quits and starts it).
class UpdateFlow : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The first automatic check after start, and the interval between later ones; 0: none.
        int first_check_delay_ms = 12000;
        int check_interval_ms = 21600000;
        // Where installers are downloaded to; empty: "updates" in the data folder.
        QString updates_dir;
        DownloadTimeouts timeouts;
        // Stands in for the system's installer when set.
        std::function<std::unique_ptr<PackageInstaller>()> installer;
    };

    UpdateFlow(const ClientConfig &config, UpdateSendBlock &send_block, PetWindow *pet, Desktop &desktop,
               Options options, QObject *parent = nullptr);
    ~UpdateFlow() override;

    // Starts the automatic checks.
    void start();
    void check_for_updates(bool manual);
    // The macOS updater, once started; null elsewhere.
    void set_native_updater(NativeUpdater *updater) { m_native = updater; }

    // The program is quitting: the boxes close, a download is cancelled. Returns the workers the
    // shutdown waits for.
    QList<QThread *> stop();
    // A quit for an installation was refused (the notebook could not save): sending resumes
    // unless a download or an installation of ours is still under way.
    void resume_after_abandoned_quit();

    const std::optional<UpdateRelease> &pending_release() const { return m_pending; }
    QMessageBox *prompt() const { return m_prompt; }
    QProgressDialog *progress_dialog() const { return m_progress; }

signals:
    void quit_requested();
    void relaunch_requested();

private:
    void on_update_checked(const UpdateRelease &release);
    void on_update_check_failed(const QString &message);
    void show_update_prompt(const UpdateRelease &release);
    void show_prompt_again();
    void download_update(const UpdateRelease &release);
    void show_update_progress(const UpdateRelease &release, UpdateDownloadWorker *worker);
    void on_update_download_progress(qint64 received, qint64 total);
    void on_update_download_failed(const QString &message);
    void install_downloaded_update(const QString &installer_path);
    void on_installer_unavailable(const QString &path);
    void close_progress();
    void set_update_available(bool available);
    // An information or warning box on the main window, opened and left to close by itself.
    void show_box(bool warning, const QString &title, const QString &text);
    QString installer_path(const UpdateRelease &release) const;

    const ClientConfig &m_config;
    UpdateSendBlock &m_send_block;
    PetWindow *m_pet;
    Desktop &m_desktop;
    Options m_options;
    NativeUpdater *m_native = nullptr;
    QTimer *m_timer = nullptr;
    QPointer<UpdateCheckWorker> m_check;
    QPointer<UpdateDownloadWorker> m_download;
    std::unique_ptr<PackageInstaller> m_installer;
    bool m_check_manual = false;
    std::optional<UpdateRelease> m_pending;
    QPointer<QMessageBox> m_prompt;
    QPointer<QProgressDialog> m_progress;
    bool m_stopped = false;
};

} // namespace lintor

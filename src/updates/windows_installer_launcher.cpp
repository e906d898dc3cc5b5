/*
 * Starts the installer as a process of its own and reports by signal whether it started.
 */
#include "updates/windows_installer_launcher.h"

#include <QProcess>
#include <QTimer>

namespace lintor {

void WindowsInstallerLauncher::install(const QString &verified_path) {
    const bool started = QProcess::startDetached(
        verified_path, {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                        QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/RESTARTAPPLICATIONS"),
                        QStringLiteral("/SP-")});
    // Deferred to the event loop so that no signal arrives while install is still running;
    // destroying the launcher first cancels it.
    QTimer::singleShot(0, this, [this, started] {
        if (started)
            emit installed();
        else
            emit failed(QStringLiteral("无法启动更新安装程序。"));
    });
}

} // namespace lintor

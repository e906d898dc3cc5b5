/*
 * Runs one blocking download on the worker thread and turns its callbacks, result and exceptions
 * into signals; an exception that left run() would end the program.
 */
#include "updates/update_download_worker.h"

#include "updates/update_error.h"

namespace lintor {

UpdateDownloadWorker::UpdateDownloadWorker(UpdateRelease release, QString destination, QObject *parent,
                                           DownloadTimeouts timeouts)
    : QThread(parent), m_release(std::move(release)), m_destination(std::move(destination)),
      m_timeouts(timeouts) {}

void UpdateDownloadWorker::run() {
    try {
        const QString path = download_installer(
            m_release, m_destination,
            [this](qint64 received, qint64 total) { emit progress_changed(received, total); },
            [this] { return isInterruptionRequested(); }, m_timeouts);
        emit downloaded(path);
    } catch (const UpdateError &error) {
        // A cancel arrives here as well, since UpdateCancelled derives from UpdateError and brings
        // its own text.
        emit failed(error.message());
    } catch (...) {
        emit failed(QStringLiteral("下载安装包失败：内部错误"));
    }
}

} // namespace lintor

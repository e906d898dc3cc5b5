#pragma once

#include "updates/update_download.h"
#include "updates/update_release.h"

#include <QString>
#include <QThread>

namespace lintor {

// One installer download on a thread of its own (download_installer): progress_changed while the
// bytes arrive, then exactly one of downloaded or failed, all queued to receivers on other
// threads. requestInterruption() is the cancel: the download stops at the next piece, or within
// about a second on a silent connection, and reports failed("已取消下载"). Single-shot: its owner
// starts it, and deletes it once finished() has arrived.
class UpdateDownloadWorker : public QThread {
    Q_OBJECT
public:
    UpdateDownloadWorker(UpdateRelease release, QString destination, QObject *parent = nullptr,
                         DownloadTimeouts timeouts = {});

signals:
    void progress_changed(qint64 received, qint64 total);
    // The verified installer, at the destination it was given.
    void downloaded(const QString &path);
    void failed(const QString &message);

protected:
    void run() override;

private:
    const UpdateRelease m_release;
    const QString m_destination;
    const DownloadTimeouts m_timeouts;
};

} // namespace lintor

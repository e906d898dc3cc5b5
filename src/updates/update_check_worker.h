#pragma once

#include "updates/update_release.h"

#include <QString>
#include <QThread>
#include <QUrl>

namespace lintor {

// One manifest check on a thread of its own: run() fetches the manifest once (fetch_release) and
// emits exactly one of checked or failed, queued to receivers on other threads; nothing escapes
// it. Single-shot: its owner starts it, and deletes it once finished() has arrived.
class UpdateCheckWorker : public QThread {
    Q_OBJECT
public:
    UpdateCheckWorker(QUrl manifest_url, QString trusted_object_host, QObject *parent = nullptr);

signals:
    void checked(const lintor::UpdateRelease &release);
    // The user-facing text of why no release could be read.
    void failed(const QString &message);

protected:
    void run() override;

private:
    const QUrl m_manifest_url;
    const QString m_trusted_object_host;
};

} // namespace lintor

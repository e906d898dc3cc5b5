#include "updates/update_check_worker.h"

#include "updates/update_error.h"
#include "updates/update_manifest.h"

namespace lintor {

UpdateCheckWorker::UpdateCheckWorker(QUrl manifest_url, QString trusted_object_host, QObject *parent)
    : QThread(parent), m_manifest_url(std::move(manifest_url)),
      m_trusted_object_host(std::move(trusted_object_host)) {
    qRegisterMetaType<lintor::UpdateRelease>();
}

void UpdateCheckWorker::run() {
    try {
        emit checked(fetch_release(m_manifest_url, m_trusted_object_host));
    } catch (const UpdateError &error) {
        emit failed(error.message());
    } catch (...) {
        // Out of memory and the like: still a failed check, never a dead program.
        emit failed(QStringLiteral("无法获取版本信息：内部错误"));
    }
}

} // namespace lintor

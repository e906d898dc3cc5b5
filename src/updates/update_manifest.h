#pragma once

#include "updates/update_release.h"

#include <QString>
#include <QUrl>

#include <chrono>

namespace lintor {

// The most a manifest may weigh; a longer answer is no manifest of ours.
inline constexpr qint64 MAX_MANIFEST_BYTES = 1024 * 1024;

// Fetches and reads the manifest at `manifest_url` (see UpdateRelease::from_payload). Blocking:
// call it from a worker thread. The address must pass validate_update_url; the GET follows no
// redirect and uses the environment's proxies only where trust_environment_proxy allows; the whole
// exchange may take `timeout`. Throws UpdateError: "无法获取版本信息：" + a short detail when the
// manifest cannot be had (transport, an HTTP status other than 200, more than MAX_MANIFEST_BYTES,
// not JSON), "版本信息格式错误" when it is JSON but no object, and from_payload's failures.
UpdateRelease fetch_release(const QUrl &manifest_url, const QString &trusted_object_host,
                            std::chrono::milliseconds timeout = std::chrono::seconds(8));

} // namespace lintor

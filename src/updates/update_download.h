#pragma once

#include "updates/update_release.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace lintor {

// Connect time-outs cover the connection and the TLS handshake; read time-outs every stall of the
// answer (libcurl counts them in whole seconds, at least one), never the whole download: a
// 500 MiB package on a slow line takes far longer than any of them and still arrives.
struct DownloadTimeouts {
    std::chrono::milliseconds mirror_connect{8000}, mirror_read{15000}, primary_connect{60000},
        primary_read{60000};
};

// Where the download's connections go, in libcurl's CONNECT_TO form
// ("host:port:connect-host:connect-port"); the addresses and certificate checks stay as they are.
// Only tests name any, to stand a loopback server in for the object store on port 443.
struct DownloadRoutes {
    QStringList connect_to;
};

inline constexpr qint64 MAX_INSTALLER_BYTES = 536870912;

// Downloads `release`'s installer to `destination` and returns that path once its size and
// SHA-256 are the release's. Blocking: call it from a worker thread.
//
// The mirror is tried first when there is one and it differs from the primary address, then the
// primary address. Each attempt streams into destination + ".download" (owner-only, beside the
// destination), never holding the body in memory; a piece that would go past the declared size
// ends the attempt at once, and a finished one is flushed to the disk and renamed over the
// destination. A failure of one address (transport, HTTP status, too many or too few bytes, wrong
// digest) moves on to the next; the last one's failure is thrown. A failure to write the file
// ends everything at once ("无法保存更新包，请检查磁盘空间和权限"): another address would not
// help. Nothing is left under either name after a failure.
//
// `progress(received, size)` is called with 0 when an attempt starts, then at most every 64 KiB
// and at the last byte. `cancelled()` is polled before each request, for every piece and about
// once a second while the connection is silent; true ends the download with UpdateCancelled.
// Redirects are never followed. Other failures throw UpdateError with the texts of
// validate_update_url, validate_cos_update_url and "更新包大小无效或超过 512 MB",
// "安装包大小超过版本信息声明", "安装包大小与版本信息不一致", "安装包校验失败，请重新检查更新",
// "下载安装包失败：" + detail.
QString download_installer(const UpdateRelease &release, const QString &destination,
                           const std::function<void(qint64, qint64)> &progress,
                           const std::function<bool()> &cancelled, const DownloadTimeouts &timeouts = {});
QString download_installer(const UpdateRelease &release, const QString &destination,
                           const std::function<void(qint64, qint64)> &progress,
                           const std::function<bool()> &cancelled, const DownloadTimeouts &timeouts,
                           const DownloadRoutes &routes);

} // namespace lintor

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lintor {

// An address updates may come from. Throws UpdateError:
// - "更新地址无效" when it is no valid address, carries a user name or a password, or has no host;
// - "更新必须通过 HTTPS 下载" unless it is https, or plain http to "::1", "127.0.0.1" or
//   "localhost" (a development server on this machine);
// - with `origin`, "更新地址必须与官网来源一致" unless scheme, host and port equal the origin's
//   (an absent port equals only an absent port): the installer comes from where the manifest did.
void validate_update_url(const QUrl &url, const std::optional<QUrl> &origin = std::nullopt);

// A mirror of the installer on the object store. `trusted_host` is the configured object-storage
// network location ("host" or "host:port", see configured_object_storage_host()); empty trusts no
// mirror. After validate_update_url: "COS 更新地址端口无效" when the port is out of range, then
// "COS 更新地址不在受信任的安装包目录" unless the address is https on exactly that host, on the
// standard port (absent or 443; a trusted host naming another port trusts no mirror), with a path
// of the form /downloads/<name>.exe, .zip, .deb or .dmg, the name of letters, digits, ".", "_"
// and "-".
void validate_cos_update_url(const QUrl &url, const QString &trusted_host);

// Whether the environment's proxy settings may carry a request to `url`: never for an address
// without host, "localhost" or a loopback IP literal (a proxy cannot reach this machine's
// servers), always for any other IP literal and host name.
bool trust_environment_proxy(const QUrl &url);

} // namespace lintor

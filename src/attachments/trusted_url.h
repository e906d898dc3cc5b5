#pragma once

#include <QString>

namespace lintor {

// The one rule for every address the object store hands out: `url` itself when its scheme is
// "https", its network location (host, and port when it has one) equals `storage_host` exactly,
// it carries no user name or password, and its path begins with "/attachments/" and does not
// climb out of it; otherwise ApiError "附件存储地址无效". Checked before any connection is made.
// An empty `storage_host` trusts nothing.
QString trusted_url(const QString &url, const QString &storage_host);

} // namespace lintor

#pragma once

#include "common/json.h"

#include <QString>

namespace lintor {

// Each returns the value when it is valid and throws ValueError with the user-facing text
// otherwise. Every id or path that reaches a file name or request path passes through them.
QString asset_id(const Json &value);                                 // "附件 ID 无效"
QString asset_download_path(const Json &value, const QString &kind); // "附件下载地址无效"

// A folder-safe name for an account's caches.
QString cache_account(const QString &value);

// True for an http(s) URL with a host name and no control character.
bool is_web_url(const QString &value);

} // namespace lintor

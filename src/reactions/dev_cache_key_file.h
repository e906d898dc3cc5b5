#pragma once

#include "reactions/cache_key_store.h"

namespace lintor {

// The key as 32 raw bytes in ".dev-cache-key" inside the root, mode 0600. Systems without a
// platform vault get this store; the file is only as safe as the user's account.
class DevCacheKeyFile : public CacheKeyStore {
public:
    QByteArray load_or_create(const QString &root, const QString &identity) override;
};

} // namespace lintor

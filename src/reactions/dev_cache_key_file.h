#pragma once

#include "reactions/cache_key_store.h"

namespace lintor {

// The key as 32 raw bytes in ".dev-cache-key" inside the root, mode 0600 and owned by the current
// user (a link or another user's file is refused, never replaced): the store of systems
// whose keyring does not answer (the key then lies next to the files it protects, so it is only
// as safe as the user's account). A new key is written under a temporary name, synced and linked
// into place, so a crash never leaves a short key behind; a key file of any other length (left by
// an older version) is replaced by a new key, which costs the cache it protected and nothing else.
class DevCacheKeyFile : public CacheKeyStore {
public:
    QByteArray load_or_create(const QString &root, const QString &identity) override;
};

} // namespace lintor

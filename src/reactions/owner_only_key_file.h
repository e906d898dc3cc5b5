#pragma once

#include "reactions/cache_key_store.h"

namespace lintor {

// The key as 32 raw bytes in ".local-cache-key" inside an owner-only root (folder 0700, file
// 0600, owned by the current user). It is created through an exclusive temporary file hard-linked
// into place, so two processes starting together adopt one key; a damaged key file is refused,
// never replaced, because replacing it would silently orphan every cached file.
//
// Only POSIX calls are used: macOS takes this store, and the tests exercise it everywhere.
class OwnerOnlyKeyFile : public CacheKeyStore {
public:
    QByteArray load_or_create(const QString &root, const QString &identity) override;
};

} // namespace lintor

#pragma once

#include "reactions/cache_key_store.h"

namespace lintor {

// The key as Base64 text in the Windows credential vault: a generic credential of the service
// "KezuPet.meme-cache.v1" whose account is the hex SHA-256 of the root identity.
class WindowsVaultKeyStore : public CacheKeyStore {
public:
    QByteArray load_or_create(const QString &root, const QString &identity) override;
};

} // namespace lintor

#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace lintor {

// Where the key of one encrypted cache root is kept; one implementation per platform. The caller
// serialises calls and checks the key's length, so a store only finds or creates the bytes.
class CacheKeyStore {
public:
    virtual ~CacheKeyStore() = default;

    // The stored key of the cache root, created on first use. `root` is the absolute path as the
    // caller named it (a store may refuse a root that is a symbolic link); `identity` is that path
    // with symbolic links resolved, the same for every spelling of one folder. Throws any
    // std::exception when the key cannot be obtained.
    virtual QByteArray load_or_create(const QString &root, const QString &identity) = 0;
};

// The store of this platform: the credential vault on Windows, the owner-only key file on macOS,
// the development key file elsewhere.
std::unique_ptr<CacheKeyStore> platform_cache_key_store();

} // namespace lintor

/*
 * Selects the key store at compile time. The same platform conditions choose the included header
 * and the class built below, so both lists must change together.
 */
#include "reactions/cache_key_store.h"

#if defined(Q_OS_WIN)
#include "reactions/windows_vault_key_store.h"
#elif defined(Q_OS_MACOS)
#include "reactions/owner_only_key_file.h"
#else
#include "reactions/dev_cache_key_file.h"
#endif

namespace lintor {

std::unique_ptr<CacheKeyStore> platform_cache_key_store() {
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsVaultKeyStore>();
#elif defined(Q_OS_MACOS)
    return std::make_unique<OwnerOnlyKeyFile>();
#else
    return std::make_unique<DevCacheKeyFile>();
#endif
}

} // namespace lintor

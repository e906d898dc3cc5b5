#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace lintor {

// The encrypted, authenticated cache of downloaded reaction and status animations.
//
// A cache file is "KEZUMEME", the format version 0x01, a fresh 12-byte nonce, the AES-256-GCM
// ciphertext and its 16-byte tag. The file's own name is the associated data, so a file moved to
// another name no longer reads. Each cache root has one 32-byte key kept by the platform's key
// store (cache_key_store.h) and remembered for the life of the process.
//
// Failures: ValueError for a bad file or an unavailable key (user-facing text where there is
// one), CacheIoError when the file system refuses. Every function is safe to call from any thread.

inline const QString REACTION_CACHE_SUFFIX = QStringLiteral(".kezuenc");
inline const QByteArray REACTION_CACHE_MAGIC = QByteArrayLiteral("KEZUMEME\x01");
inline const QString MACOS_CACHE_DIRECTORY = QStringLiteral("meme-cache-local-v2");

// A file operation of the cache failed.
class CacheIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cache root inside the user data folder: "meme-cache", or "meme-cache-local-v2" on macOS.
QString default_reaction_cache_dir();

// The 32-byte key of the cache root `root`, created on first use. Throws ValueError
// "无法访问本机表情缓存密钥" (the store's own failure nested inside) when it cannot be had; a
// failed lookup is not remembered, so the next call tries again.
QByteArray cache_key(const QString &root);

// Where a root's key comes from another owner that answers later (the keyring, see
// KeyringCacheKey): after await_cache_key(root), cache_key(root) fails as an unavailable key,
// at once and without touching the platform store, until provide_cache_key() hands the key over
// or release_cache_key() sends the root back to the platform store. Any thread.
void await_cache_key(const QString &root);
// False, and nothing changes, unless `key` is 32 bytes.
bool provide_cache_key(const QString &root, const QByteArray &key);
void release_cache_key(const QString &root);
// The keyring entry of a root's key: "meme-cache-key:" and the hex SHA-256 of the root's path
// with symbolic links resolved.
QString cache_key_entry(const QString &root);

// The plain content of a cache file. A file whose name does not end in ".kezuenc" is returned
// as it is, without touching any key.
QByteArray read_asset(const QString &path);

// Encrypts `data` into `plain_path` + ".kezuenc" (written under a temporary name and renamed into
// place), removes the plain file if there is one, and returns the encrypted file's path.
QString store_asset(const QString &plain_path, const QByteArray &data);

// Encrypts the plain files that earlier versions left in `root` (only those whose content still
// matches the digest in their name) and, on macOS, cleans the previous cache folder. Failures of
// single files are logged and skipped. Returns the number of files handled.
int migrate_cache(const QString &root);

// The macOS part of the migration: in the sibling folder "meme-cache" of a root named
// "meme-cache-local-v2", deletes the encrypted files of the previous key, which can no longer be
// read. migrate_cache calls it on macOS only.
int clean_legacy_macos_cache(const QString &root);

// True for the names earlier versions gave plain cache files, e.g. "state-busy-0123456789abcdef.gif".
bool is_legacy_cache_name(const QString &name);

} // namespace lintor

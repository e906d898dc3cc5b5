/*
 * Encrypts cached animations with AES-256-GCM and manages the key of each cache folder. An
 * encrypted file is a 9-byte header, a 12-byte nonce, the ciphertext and a 16-byte tag, with the
 * file's own name authenticated alongside. Reading and storing both take the key from a
 * process-wide map, filled on first use from the platform's key store or from outside by
 * provide_cache_key(). A root marked as awaited yields no key until one is provided or the mark is
 * released. Migration passes older plain files through the same storing step.
 */
#include "reactions/reaction_cache.h"

#include "common/atomic_file.h"
#include "common/client_config.h"
#include "common/value_error.h"
#include "reactions/cache_key_store.h"
#include "reactions/secure_random.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QSet>

#include <openssl/evp.h>

#include <cstring>
#include <exception>
#include <memory>

namespace lintor {

Q_LOGGING_CATEGORY(lcReactionCache, "lintor.reactions.cache")

namespace {

constexpr int KEY_BYTES = 32;
constexpr int NONCE_BYTES = 12;
constexpr int TAG_BYTES = 16;
constexpr qsizetype HEADER_BYTES = 9; // magic and version
// 9 + 12 + 16 = 37 bytes, the size of an encrypted empty asset. read_asset() refuses shorter
// files, so open_sealed() can count on a whole tag.
constexpr qsizetype MIN_FILE_BYTES = HEADER_BYTES + NONCE_BYTES + TAG_BYTES;
// EVP takes int lengths; larger inputs go through in slices of this size.
constexpr qsizetype SLICE_BYTES = 1 << 20;

const QString KEY_FAILURE = QStringLiteral("无法访问本机表情缓存密钥");
const QString INTEGRITY_FAILURE = QStringLiteral("表情缓存完整性校验失败");
const QString INVALID_FILE = QStringLiteral("Invalid encrypted meme cache");

// One map for the whole process: every matcher, loader and the migration share the keys. The lock
// is held across the key store so that racing first uses of one root create a single key.
QRecursiveMutex &key_lock() {
    static QRecursiveMutex lock;
    return lock;
}
// Hold key_lock() while using this map or awaited_roots(); neither locks by itself. Both are
// indexed by root_identity(), so two spellings of one folder share an entry.
QHash<QString, QByteArray> &key_map() {
    static QHash<QString, QByteArray> keys;
    return keys;
}
// Roots whose key another owner is still fetching.
QSet<QString> &awaited_roots() {
    static QSet<QString> roots;
    return roots;
}

// The absolute path with every symbolic link resolved, also for a folder that does not exist yet
// (its existing ancestor is resolved and the rest appended).
QString root_identity(const QString &root) {
    // If /link points to /data and a/b does not exist below it, /link/a/b is cut back to /link
    // with a and b set aside, /link resolves to /data, and the result is /data/a/b. The identity
    // thus stays the same once the folders are created.
    QString existing = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.absolutePath();
        // A path that is its own parent is the file system root; without this stop the loop would
        // not end when even that is absent.
        if (parent == existing)
            break;
        missing.prepend(info.fileName());
        existing = parent;
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so the unresolved path is kept.
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString &part : missing)
        resolved = QDir(resolved).filePath(part);
    return resolved;
}

// Frees the context on every way out, exceptions included. Allocation can give null, which seal()
// and open_sealed() test before use.
struct CipherContext {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx{EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free};
};

unsigned char *bytes_of(QByteArray &data) {
    // The non-const data() detaches a shared array first, so writing through this pointer does not
    // change another copy.
    return reinterpret_cast<unsigned char *>(data.data());
}
const unsigned char *bytes_of(const QByteArray &data) {
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Runs `input` through an initialised context slice by slice; returns the output.
template <typename Update>
QByteArray run_cipher(EVP_CIPHER_CTX *ctx, const QByteArray &input, Update update) {
    // GCM gives out as many bytes as it takes in, so the output has the input's size. With 1 MiB
    // slices, 2.5 MiB goes through as 1, 1 and 0.5 MiB; empty input skips the loop and gives an
    // empty result.
    QByteArray output(input.size(), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < input.size()) {
        const int slice = int(std::min(SLICE_BYTES, input.size() - done));
        int written = 0;
        if (update(ctx, bytes_of(output) + done, &written, bytes_of(input) + done, slice) != 1)
            throw std::runtime_error("AES-GCM update failed");
        done += written;
    }
    return output;
}

// Ciphertext followed by the tag.
QByteArray seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                const QByteArray &plain) {
    CipherContext cipher;
    EVP_CIPHER_CTX *ctx = cipher.ctx.get();
    int length = 0;
    // The order matters: the cipher is chosen, then the nonce length, then key and nonce are set,
    // because the nonce is read with the length in force. The update with a null output feeds
    // `aad`, which is authenticated but not encrypted and must precede the data.
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_BYTES, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx, nullptr, &length, bytes_of(aad), int(aad.size())) != 1)
        throw std::runtime_error("AES-GCM setup failed");
    QByteArray sealed = run_cipher(ctx, plain, EVP_EncryptUpdate);
    QByteArray tag(TAG_BYTES, Qt::Uninitialized);
    unsigned char final_block[16];
    // GCM leaves no partial block, so nothing is added to `sealed` here, but this call completes
    // the tag, which can be fetched only afterwards.
    if (EVP_EncryptFinal_ex(ctx, final_block, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TAG_BYTES, bytes_of(tag)) != 1)
        throw std::runtime_error("AES-GCM finish failed");
    return sealed + tag;
}

// Plain bytes, or absent when the tag does not authenticate.
std::optional<QByteArray> open_sealed(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                                      const QByteArray &sealed) {
    const QByteArray ciphertext = sealed.left(sealed.size() - TAG_BYTES);
    QByteArray tag = sealed.right(TAG_BYTES);
    CipherContext cipher;
    EVP_CIPHER_CTX *ctx = cipher.ctx.get();
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_BYTES, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx, nullptr, &length, bytes_of(aad), int(aad.size())) != 1)
        throw std::runtime_error("AES-GCM setup failed");
    // These bytes are not yet authenticated; they must not leave the function before
    // EVP_DecryptFinal_ex has compared the tag. A wrong key, a renamed file and a changed byte all
    // end in the same absent result, while setup errors throw.
    QByteArray plain = run_cipher(ctx, ciphertext, EVP_DecryptUpdate);
    unsigned char final_block[16];
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TAG_BYTES, bytes_of(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx, final_block, &length) != 1)
        return std::nullopt;
    return plain;
}

QByteArray read_whole(const QString &path, qsizetype limit = -1) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CacheIoError("Unable to read meme cache file: " + file.errorString().toStdString());
    // With a limit, a shorter file gives fewer bytes and no error, so callers must compare the
    // content or its length.
    QByteArray bytes = limit < 0 ? file.readAll() : file.read(limit);
    if (file.error() != QFileDevice::NoError)
        throw CacheIoError("Unable to read meme cache file: " + file.errorString().toStdString());
    return bytes;
}

// A regular file that is not a symbolic link.
bool is_plain_regular_file(const QFileInfo &info) {
    // isFile() follows links and is true for a link to a file, so the second test is needed.
    return info.isFile() && !info.isSymLink();
}

} // namespace

QString default_reaction_cache_dir() {
#ifdef Q_OS_MACOS
    return QDir(user_data_dir()).filePath(MACOS_CACHE_DIRECTORY);
#else
    return QDir(user_data_dir()).filePath(QStringLiteral("meme-cache"));
#endif
}

QByteArray cache_key(const QString &root) {
    const QString identity = root_identity(root);
    QMutexLocker locker(&key_lock());
    if (auto found = key_map().constFind(identity); found != key_map().constEnd())
        return *found;
    QByteArray key;
    try {
        // An awaited root fails before the key store is asked. Otherwise the store could create a
        // key of its own while another one is on its way, and files written with it would become
        // unreadable.
        if (awaited_roots().contains(identity))
            throw std::runtime_error("Cache key not available yet");
        const QString absolute = QFileInfo(root).absoluteFilePath();
        if (!QDir().mkpath(absolute))
            throw std::runtime_error("Unable to create meme cache folder");
        // Created once, on the first call that gets this far, and shared by all roots.
        static const std::unique_ptr<CacheKeyStore> store = platform_cache_key_store();
        key = store->load_or_create(absolute, identity);
        if (key.size() != KEY_BYTES)
            throw std::runtime_error("Invalid cache key");
    } catch (const std::exception &) {
        // Whatever went wrong, callers see one ValueError with the cause nested inside. Nothing is
        // put in the map, so a later call tries again.
        std::throw_with_nested(ValueError(KEY_FAILURE));
    }
    key_map().insert(identity, key);
    return key;
}

void await_cache_key(const QString &root) {
    const QString identity = root_identity(root);
    QMutexLocker locker(&key_lock());
    // A root whose key is already in the map stays usable; marking it would have no effect, as
    // cache_key() looks in the map first.
    if (!key_map().contains(identity))
        awaited_roots().insert(identity);
}

bool provide_cache_key(const QString &root, const QByteArray &key) {
    // A key of the wrong length changes nothing: the root stays awaited and its caller must
    // provide another or release it.
    if (key.size() != KEY_BYTES)
        return false;
    const QString identity = root_identity(root);
    QMutexLocker locker(&key_lock());
    // Replaces a key already in the map, and files sealed with the old one then fail their
    // integrity check.
    key_map().insert(identity, key);
    awaited_roots().remove(identity);
    return true;
}

void release_cache_key(const QString &root) {
    const QString identity = root_identity(root);
    QMutexLocker locker(&key_lock());
    // Adds no key: the next cache_key() call for this root goes to the platform's key store.
    awaited_roots().remove(identity);
}

QString cache_key_entry(const QString &root) {
    // Hashing the resolved path gives one entry name per folder, however it is spelled, and keeps
    // the path itself out of the name.
    return QStringLiteral("meme-cache-key:") + sha256_hex(root_identity(root).toUtf8());
}

QByteArray read_asset(const QString &path) {
    QByteArray bytes = read_whole(path);
    const QFileInfo info(path);
    if (!info.fileName().endsWith(REACTION_CACHE_SUFFIX))
        return bytes;
    // The format is checked before the key is asked for, so a malformed file does not cause a key
    // to be created.
    if (bytes.size() < MIN_FILE_BYTES || !bytes.startsWith(REACTION_CACHE_MAGIC))
        throw ValueError(INVALID_FILE);
    // The key is that of the folder holding the file, which matches store_asset(). An encrypted
    // file moved to a folder with another key cannot be opened.
    const QByteArray key = cache_key(info.absolutePath());
    const QByteArray nonce = bytes.mid(HEADER_BYTES, NONCE_BYTES);
    // The nonce fills bytes 9 to 20 and the sealed part starts at 21. The file name must be the
    // one it was stored under, suffix included, or authentication fails.
    auto plain = open_sealed(key, nonce, info.fileName().toUtf8(), bytes.mid(HEADER_BYTES + NONCE_BYTES));
    if (!plain)
        throw ValueError(INTEGRITY_FAILURE);
    return *plain;
}

QString store_asset(const QString &plain_path, const QByteArray &data) {
    const QFileInfo plain_info(plain_path);
    const QString folder = plain_info.absolutePath();
    const QString target_name = plain_info.fileName() + REACTION_CACHE_SUFFIX;
    const QString target = QDir(folder).filePath(target_name);
    const QByteArray key = cache_key(folder);

    // A fresh nonce for each write, even of the same file: repeating one under the same key would
    // break GCM's secrecy and its authentication.
    const QByteArray nonce = secure_random_bytes(NONCE_BYTES);
    const QByteArray file_bytes = REACTION_CACHE_MAGIC + nonce + seal(key, nonce, target_name.toUtf8(), data);

    if (const WriteResult written = write_file_atomically(target, file_bytes); !written.ok())
        throw CacheIoError("Unable to write meme cache file: " +
                           std::string(std::strerror(written.system_error)));
    // The plain file goes only after the encrypted one is in place, so a failed write loses
    // nothing. If the removal fails, this throws although the encrypted file already exists.
    if (QFileInfo::exists(plain_path) && !QFile::remove(plain_path))
        throw CacheIoError("Unable to remove plain meme cache file");
    return target;
}

bool is_legacy_cache_name(const QString &name) {
    // Accepts "state-42-0123456789abcdef.gif" but not upper-case digest digits or another
    // extension. \z is used because $ would also match before a final line break.
    static const QRegularExpression pattern(
        QStringLiteral("\\A(?:state-)?[A-Za-z0-9_-]+-[0-9a-f]{16}\\.(?:gif|webp)\\z"));
    return pattern.match(name).hasMatch();
}

int clean_legacy_macos_cache(const QString &root) {
    const QFileInfo root_info(root);
    // Acts only for a root with the macOS folder name and then looks at "meme-cache" beside it;
    // for other roots nothing is deleted.
    if (root_info.fileName() != MACOS_CACHE_DIRECTORY)
        return 0;
    const QFileInfo legacy(QDir(root_info.absolutePath()).filePath(QStringLiteral("meme-cache")));
    if (!legacy.isDir() || legacy.isSymLink())
        return 0;
    int count = 0;
    QDirIterator entries(legacy.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        const QFileInfo info(entries.next());
        const QString name = info.fileName();
        // Deletion takes three signs together: the encrypted suffix, an asset name before it and,
        // below, the right header. Other files in the folder stay, and subfolders are not entered.
        if (!is_plain_regular_file(info) || !name.endsWith(REACTION_CACHE_SUFFIX) ||
            !is_legacy_cache_name(name.chopped(REACTION_CACHE_SUFFIX.size())))
            continue;
        try {
            // Reads just the 9 header bytes; a shorter file compares unequal and is skipped.
            if (read_whole(info.absoluteFilePath(), HEADER_BYTES) != REACTION_CACHE_MAGIC)
                continue;
            if (!QFile::remove(info.absoluteFilePath()))
                throw CacheIoError("Unable to remove legacy meme cache file");
            ++count;
        } catch (const std::exception &) {
            qCWarning(lcReactionCache) << "Legacy macOS meme cache cleanup failed";
        }
    }
    return count;
}

int migrate_cache(const QString &root) {
    int count = 0;
#ifdef Q_OS_MACOS
    count += clean_legacy_macos_cache(root);
#endif
    // A root that does not exist yet has nothing to migrate. On macOS the count can still be above
    // zero, as it includes the files removed above.
    if (!QFileInfo(root).isDir())
        return count;
    QDirIterator entries(root, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        const QFileInfo info(entries.next());
        if (!is_plain_regular_file(info) || !is_legacy_cache_name(info.fileName()))
            continue;
        try {
            const QByteArray content = read_whole(info.absoluteFilePath());
            // The name promises the content's digest; a file that breaks the promise is not ours.
            const QString promised = info.completeBaseName().section(QChar('-'), -1);
            if (sha256_hex(content).left(16) != promised)
                continue;
            // Encrypts under the same name plus suffix and removes the plain file. If it throws,
            // the plain file is still there for a later run, and the loop goes on with the next
            // one.
            store_asset(info.absoluteFilePath(), content);
            ++count;
        } catch (const std::exception &) {
            qCWarning(lcReactionCache) << "Legacy meme cache migration failed";
        }
    }
    return count;
}

} // namespace lintor

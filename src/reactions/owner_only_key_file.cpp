#include "reactions/owner_only_key_file.h"

#include "common/file_descriptor.h"
#include "common/secret_file.h"
#include "reactions/temporary_name.h"

#include "reactions/secure_random.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace lintor {

namespace {

constexpr int KEY_BYTES = 32;

void prepare_root(const QString &root) {
    const QByteArray native = QFile::encodeName(root);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        throw std::runtime_error("Unsafe macOS cache directory");
    if (!QDir().mkpath(root))
        throw std::runtime_error("Unable to create macOS cache directory");
    if (::chmod(native.constData(), 0700) != 0)
        throw std::runtime_error("Unable to protect macOS cache directory");
}

void write_new_key(const char *temporary, const char *key_path) {
    const QByteArray key = secure_random_bytes(KEY_BYTES);
    {
        FileDescriptor fd(::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            throw std::runtime_error("Unable to create macOS cache key");
        qsizetype done = 0;
        while (done < key.size()) {
            const ssize_t written = ::write(fd.get(), key.constData() + done, size_t(key.size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw std::runtime_error("Unable to write macOS cache key");
            done += written;
        }
        if (::fsync(fd.get()) != 0)
            throw std::runtime_error("Unable to write macOS cache key");
    }
    // link() never replaces an existing name: whoever links first owns the key.
    if (::link(temporary, key_path) != 0 && errno != EEXIST)
        throw std::runtime_error("Unable to install macOS cache key");
}

} // namespace

QByteArray OwnerOnlyKeyFile::load_or_create(const QString &root, const QString &) {
    prepare_root(root);
    const QDir dir(root);
    const QString key_path = dir.filePath(QStringLiteral(".local-cache-key"));
    SecretFileContent content = read_secret_file(key_path, KEY_BYTES);
    if (content == SecretFileContent(SecretFileRefusal::Missing)) {
        const TemporaryName temporary(QFile::encodeName(
            dir.filePath(QStringLiteral(".local-cache-key.%1.tmp").arg(secure_random_hex(16)))));
        write_new_key(temporary.get(), QFile::encodeName(key_path).constData());
        content = read_secret_file(key_path, KEY_BYTES);
    }
    if (const auto *key = std::get_if<QByteArray>(&content)) {
        if (key->size() != KEY_BYTES)
            throw std::runtime_error("Invalid macOS cache key; refusing to rotate");
        return *key;
    }
    switch (std::get<SecretFileRefusal>(content)) {
    case SecretFileRefusal::TooLarge:
        throw std::runtime_error("Invalid macOS cache key; refusing to rotate");
    case SecretFileRefusal::Unsafe:
    case SecretFileRefusal::NotOurs:
        throw std::runtime_error("Unsafe macOS cache key");
    case SecretFileRefusal::Unprotected:
        throw std::runtime_error("Unable to protect macOS cache key");
    case SecretFileRefusal::Missing:
    case SecretFileRefusal::Unreadable:
        break;
    }
    throw std::runtime_error("Unable to read macOS cache key");
}

} // namespace lintor

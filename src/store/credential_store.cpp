#include "store/credential_store.h"

#include "common/client_config.h"
#include "common/json.h"
#include "store/file_secret_backend.h"
#include "store/keychain_secret_backend.h"
#include "store/local_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace lintor {

namespace {

const QString LEGACY_TOKEN_SETTING = QStringLiteral("token");

QString folder_or_default(const QString &data_dir) {
    return data_dir.isEmpty() ? user_data_dir() : data_dir;
}

std::unique_ptr<SecretBackend> platform_keyring(CredentialStore::Backend backend) {
    if (backend == CredentialStore::Backend::File)
        return nullptr;
    return std::make_unique<KeychainSecretBackend>(CredentialStore::SERVICE);
}

bool usable(const std::optional<QString> &token) {
    return token && !token->isEmpty();
}

} // namespace

CredentialStore::CredentialStore(const QString &data_dir, LocalStore *store, Backend backend)
    : CredentialStore(data_dir, store, platform_keyring(backend)) {}

CredentialStore::CredentialStore(const QString &data_dir, LocalStore *store,
                                 std::unique_ptr<SecretBackend> keyring)
    : m_store(store), m_key(entry_key(folder_or_default(data_dir))), m_keyring(std::move(keyring)),
      m_file(std::make_unique<FileSecretBackend>(folder_or_default(data_dir))) {}

CredentialStore::~CredentialStore() = default;

QString CredentialStore::entry_key(const QString &data_dir) {
    const QFileInfo info(data_dir);
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("session-token:") + QString::fromLatin1(digest.toHex().left(16));
}

std::optional<QString> CredentialStore::load_token() {
    bool keyring_answers = false;
    if (m_keyring) {
        const SecretBackend::ReadResult stored = m_keyring->read(m_key);
        if (stored.ok && usable(stored.value))
            return stored.value;
        keyring_answers = stored.ok;
    }

    const SecretBackend::ReadResult in_file = m_file->read(m_key);
    if (in_file.ok && usable(in_file.value)) {
        // Left there while the keyring refused; now that it answers, the plain copy can go.
        if (keyring_answers && m_keyring->write(m_key, *in_file.value))
            m_file->remove(m_key);
        return in_file.value;
    }

    if (!m_store)
        return std::nullopt;
    Json legacy;
    try {
        legacy = m_store->get_setting(LEGACY_TOKEN_SETTING);
    } catch (const StoreError &) {
        return std::nullopt; // an unreadable leftover is no session
    }
    if (!legacy.is_string() || legacy.get_ref<const std::string &>().empty())
        return std::nullopt;
    const QString token = qstr(legacy.get<std::string>());
    if (store_token(token))
        null_legacy_setting();
    return token;
}

void CredentialStore::save_token(const QString &token) {
    if (token.isEmpty()) {
        clear_token();
        return;
    }
    store_token(token);
}

void CredentialStore::clear_token() {
    if (m_keyring)
        m_keyring->remove(m_key);
    m_file->remove(m_key);
    // A legacy copy that could not be moved would otherwise bring the session back at next start.
    null_legacy_setting();
}

bool CredentialStore::store_token(const QString &token) {
    if (m_keyring && m_keyring->write(m_key, token)) {
        m_file->remove(m_key);
        return true;
    }
    return m_file->write(m_key, token);
}

void CredentialStore::null_legacy_setting() {
    if (!m_store)
        return;
    // A store that cannot write keeps its old value; the credential store is what counts.
    try {
        bool present = true;
        try {
            present = !m_store->get_setting(LEGACY_TOKEN_SETTING).is_null();
        } catch (const StoreError &) {
            // unreadable leftover: overwrite it as well
        }
        if (present)
            m_store->set_setting(LEGACY_TOKEN_SETTING, nullptr);
    } catch (const StoreError &) {
    }
}

} // namespace lintor

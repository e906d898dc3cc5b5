#include "store/credential_store.h"

#include "common/client_config.h"
#include "common/json.h"
#include "store/keychain_secret_backend.h"
#include "store/local_store.h"
#include "store/patient_keyring.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace lintor {

namespace {

const QString LEGACY_TOKEN_SETTING = QStringLiteral("token");

QString folder_or_default(const QString &data_dir) {
    return data_dir.isEmpty() ? user_data_dir() : data_dir;
}

std::shared_ptr<PatientKeyring> platform_keyring(CredentialStore::Backend backend) {
    if (backend == CredentialStore::Backend::File)
        return nullptr;
    return std::make_shared<PatientKeyring>(
        std::make_unique<KeychainSecretBackend>(CredentialStore::SERVICE));
}

bool usable(const std::optional<QString> &token) {
    return token && !token->isEmpty();
}

} // namespace

CredentialStore::CredentialStore(const QString &data_dir, LocalStore *store, Backend backend, QObject *parent)
    : CredentialStore(data_dir, store, platform_keyring(backend), parent) {}

CredentialStore::CredentialStore(const QString &data_dir, LocalStore *store,
                                 std::shared_ptr<PatientKeyring> keyring, QObject *parent)
    : QObject(parent), m_store(store), m_key(entry_key(folder_or_default(data_dir))),
      m_keyring(std::move(keyring)), m_file(folder_or_default(data_dir)) {}

CredentialStore::~CredentialStore() {
    if (busy() && m_target)
        m_file.write(m_key, *m_target);
}

QString CredentialStore::entry_key(const QString &data_dir) {
    const QFileInfo info(data_dir);
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("session-token:") + QString::fromLatin1(digest.toHex().left(16));
}

void CredentialStore::load_token(Loaded done) {
    m_superseded = false;
    // A token in the file was written while the keyring refused, so it is newer than anything the
    // keyring may still hold from before.
    const FileSecretBackend::ReadResult in_file = m_file.read(m_key);
    if (in_file.ok && usable(in_file.value)) {
        const QString token = *in_file.value;
        if (m_keyring)
            adopt(token, false);
        QTimer::singleShot(0, this, [done, token] { done(token); });
        return;
    }
    if (!m_keyring) {
        const std::optional<QString> legacy = take_legacy_token();
        QTimer::singleShot(0, this, [done, legacy] { done(legacy); });
        return;
    }
    m_keyring->read_whenever(m_key, this, [this, done](const SecretBackend::ReadResult &stored) {
        if (stored.ok && usable(stored.value)) {
            done(stored.value);
            return;
        }
        done(m_superseded ? std::nullopt : take_legacy_token());
    });
}

std::optional<QString> CredentialStore::take_legacy_token() {
    if (!m_store)
        return std::nullopt;
    Json legacy;
    try {
        legacy = m_store->with_lock_wait(LocalStore::GUI_WAIT,
                                         [&] { return m_store->get_setting(LEGACY_TOKEN_SETTING); });
    } catch (const StoreError &) {
        return std::nullopt; // an unreadable leftover is no session
    }
    if (!legacy.is_string() || legacy.get_ref<const std::string &>().empty())
        return std::nullopt;
    const QString token = qstr(legacy.get<std::string>());
    adopt(token, true);
    return token;
}

void CredentialStore::adopt(const QString &token, bool from_legacy) {
    if (m_superseded)
        return;
    m_target = token;
    m_dirty = true;
    m_legacy_moving = from_legacy;
    sync();
}

void CredentialStore::save_token(const QString &token) {
    if (token.isEmpty()) {
        clear_token();
        return;
    }
    m_superseded = true;
    m_target = token;
    m_dirty = true;
    sync();
}

void CredentialStore::clear_token() {
    m_superseded = true;
    m_target.reset();
    m_dirty = true;
    m_legacy_moving = false;
    m_file.remove(m_key);
    // A legacy copy that could not be moved would otherwise bring the session back at next start.
    null_legacy_setting();
    sync();
}

// Writes the newest target; one keyring request at a time, so answers arrive in order and a
// request that was overtaken while under way is followed by the newer one.
void CredentialStore::sync() {
    while (!m_in_flight && m_dirty) {
        m_dirty = false;
        const std::optional<QString> target = m_target;
        if (!target) {
            m_file.remove(m_key);
            if (!m_keyring)
                continue;
            m_in_flight = true;
            m_keyring->remove(m_key, this, [this](bool) {
                m_in_flight = false;
                sync();
            });
            return;
        }
        if (!m_keyring || m_keyring->silent()) {
            stored(m_file.write(m_key, *target));
            continue;
        }
        m_in_flight = true;
        m_keyring->write(m_key, *target, this, [this, token = *target](bool in_keyring) {
            m_in_flight = false;
            // A plain copy is only kept while the keyring refuses.
            if (in_keyring)
                m_file.remove(m_key);
            stored(in_keyring || m_file.write(m_key, token));
            sync();
        });
        return;
    }
    if (!busy())
        emit settled();
}

void CredentialStore::stored(bool ok) {
    if (ok && m_legacy_moving) {
        m_legacy_moving = false;
        null_legacy_setting();
    }
}

void CredentialStore::null_legacy_setting() {
    if (!m_store)
        return;
    // A store that cannot write keeps its old value; the credential store is what counts.
    try {
        m_store->with_lock_wait(LocalStore::GUI_WAIT, [&] {
            bool present = true;
            try {
                present = !m_store->get_setting(LEGACY_TOKEN_SETTING).is_null();
            } catch (const StoreError &) {
                // unreadable leftover: overwrite it as well
            }
            if (present)
                m_store->set_setting(LEGACY_TOKEN_SETTING, nullptr);
        });
    } catch (const StoreError &) {
    }
}

} // namespace lintor

#pragma once

#include "store/secret_backend.h"

#include <QString>

#include <memory>
#include <optional>

namespace lintor {

class LocalStore;

// The remembered session token: one entry per data folder, so copies run with different data
// folders keep their own sessions. It lives in the platform keyring when one answers, else in an
// owner-only file in the data folder; a keyring that refuses a write costs nothing but the
// keyring. A token that earlier versions kept as the store setting "token" is moved here on
// first read and the setting set to null. The token is never logged.
class CredentialStore {
public:
    enum class Backend { Automatic, File };

    // `data_dir` empty: the user data folder (ValueError when it cannot be created). `store` may be
    // null: there is no legacy setting to read.
    CredentialStore(const QString &data_dir, LocalStore *store, Backend backend = Backend::Automatic);
    // `keyring` stands in for the platform keyring; null means file only.
    CredentialStore(const QString &data_dir, LocalStore *store, std::unique_ptr<SecretBackend> keyring);
    ~CredentialStore();

    std::optional<QString> load_token();
    // An empty token clears the entry.
    void save_token(const QString &token);
    void clear_token();

    // "session-token:" and the first 16 hex digits of the SHA-256 of the canonical folder path.
    static QString entry_key(const QString &data_dir);
    static inline const QString SERVICE = QStringLiteral("Lintor");

private:
    bool store_token(const QString &token);
    void null_legacy_setting();

    LocalStore *m_store;
    QString m_key;
    std::unique_ptr<SecretBackend> m_keyring;
    std::unique_ptr<SecretBackend> m_file;
};

} // namespace lintor

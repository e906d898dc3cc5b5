#pragma once

#include "store/file_secret_backend.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lintor {

class LocalStore;
class PatientKeyring;

// The remembered session token: one entry per data folder, so copies run with different data
// folders keep their own sessions. It lives in the platform keyring when one answers, else in an
// owner-only file in the data folder; a keyring that refuses or stays silent costs nothing but the
// keyring. A token that earlier versions kept as the store setting "token" is moved here on first
// read and the setting set to null. The token is never logged.
//
// Nothing here waits: the keyring answers later (or never), saving and forgetting happen in the
// background, and the newest request wins over older ones still under way. A token left in the
// file moves into the keyring once it answers again. GUI thread only.
class CredentialStore : public QObject {
    Q_OBJECT
public:
    enum class Backend { Automatic, File };
    using Loaded = std::function<void(const std::optional<QString> &token)>;

    // `data_dir` empty: the user data folder (ValueError when it cannot be created). `store` may be
    // null: there is no legacy setting to read.
    CredentialStore(const QString &data_dir, LocalStore *store, Backend backend = Backend::Automatic,
                    QObject *parent = nullptr);
    // `keyring` null means the file only; it is shared with whatever else keeps secrets there, so
    // all of them learn at once that it is silent.
    CredentialStore(const QString &data_dir, LocalStore *store, std::shared_ptr<PatientKeyring> keyring,
                    QObject *parent = nullptr);
    // A token whose save the keyring has not confirmed yet goes to the file: the session survives.
    ~CredentialStore() override;

    // Answers once, never before returning: at once from the file, from the keyring whenever it
    // answers (however long someone takes to unlock it). Absent: nothing is remembered.
    void load_token(Loaded done);
    // An empty token clears the entry.
    void save_token(const QString &token);
    // The file entry and the legacy setting go at once, the keyring entry in the background.
    void clear_token();
    // True while a save or removal waits for the keyring.
    bool busy() const { return m_in_flight || m_dirty; }

    // "session-token:" and the first 16 hex digits of the SHA-256 of the canonical folder path.
    static QString entry_key(const QString &data_dir);
    static inline const QString SERVICE = QStringLiteral("Lintor");

signals:
    // The last save or removal under way has ended (busy() is false again).
    void settled();

private:
    std::optional<QString> take_legacy_token();
    void adopt(const QString &token, bool from_legacy);
    void sync();
    void stored(bool ok);
    void null_legacy_setting();

    LocalStore *m_store;
    QString m_key;
    std::shared_ptr<PatientKeyring> m_keyring;
    FileSecretBackend m_file;

    // The state asked for last: a token, or none. `m_dirty` while it is not yet written.
    std::optional<QString> m_target;
    bool m_dirty = false;
    bool m_in_flight = false;
    // A save or clear came after the load began: what the load finds is older and is not adopted.
    bool m_superseded = false;
    // The target came from the legacy setting, which is nulled once the token is stored.
    bool m_legacy_moving = false;
};

} // namespace lintor

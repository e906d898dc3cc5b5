#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace lintor {

class SecretBackend;

// Keeps the key of one cache root in the keyring instead of in a file beside the encrypted files,
// where a keyring answers; where none does, the root goes back to its development key file.
// Nothing waits: until the keyring has answered, cache_key() of the root fails like an
// unavailable key (a reaction then shows its placeholder or is fetched again), and `ready` tells
// when the cache is usable. A key found in the file is moved into the keyring, so the files it
// protects stay readable; a keyring entry that is not a key is replaced by a new one.
//
// `keyring` must outlive this object; give it one that answers within a limit (PatientKeyring).
// GUI thread only.
class KeyringCacheKey : public QObject {
    Q_OBJECT
public:
    KeyringCacheKey(SecretBackend &keyring, QString root, QObject *parent = nullptr);

    // Asks the keyring; call once.
    void start();

    // True on the systems whose cache key is kept this way (neither Windows nor macOS).
    static bool used_on_this_system();

signals:
    // The root's key is settled, from the keyring (`in_keyring`) or from the file.
    void ready(bool in_keyring);

private:
    void on_read(bool ok, const QString &stored);
    void keep_in_keyring(const QByteArray &key, bool from_file);
    void use_file();
    QByteArray file_key() const;

    SecretBackend &m_keyring;
    QString m_root;
    QString m_entry;
};

} // namespace lintor

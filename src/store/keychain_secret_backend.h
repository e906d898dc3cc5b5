#pragma once

#include "store/secret_backend.h"

namespace lintor {

// Secrets in the platform keyring through QtKeychain: the Secret Service on Linux, the credential
// vault on Windows, the keychain on macOS. Each operation is one QtKeychain job whose `finished`
// signal carries the answer back; nothing waits for it, so a locked keyring costs no time on the
// calling thread. Jobs run one after another (QtKeychain queues them), so a silent keyring holds
// every later job as well. A job is never deleted before it finished: the keyring's reply refers
// to it. Use from the GUI thread. QtKeychain's own plain-text fallback stays off; the caller
// chooses the fallback.
class KeychainSecretBackend : public SecretBackend {
public:
    explicit KeychainSecretBackend(const QString &service);

    void read(const QString &key, QObject *context, ReadDone done) override;
    void write(const QString &key, const QString &value, QObject *context, WriteDone done) override;
    void remove(const QString &key, QObject *context, WriteDone done) override;

private:
    QString m_service;
};

} // namespace lintor

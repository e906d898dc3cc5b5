#pragma once

#include "store/secret_backend.h"

namespace lintor {

// Secrets in the platform keyring through QtKeychain: the Secret Service on Linux, the credential
// vault on Windows, the keychain on macOS. The calls are synchronous: each waits for its job in a
// local event loop, so they work on the GUI thread and in any thread that has a Qt event
// dispatcher. QtKeychain's own plain-text fallback stays off; the caller chooses the fallback.
class KeychainSecretBackend : public SecretBackend {
public:
    explicit KeychainSecretBackend(const QString &service);

    ReadResult read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;

private:
    QString m_service;
};

} // namespace lintor

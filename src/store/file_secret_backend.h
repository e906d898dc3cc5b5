#pragma once

#include "store/secret_backend.h"

namespace lintor {

// Secrets in one JSON object file, "credentials.json" in the given folder, readable and writable
// by the owner only. Used where no keyring answers; the file is replaced atomically and never
// exists with wider permissions while it holds a secret.
class FileSecretBackend : public SecretBackend {
public:
    explicit FileSecretBackend(const QString &folder);

    const QString &file_path() const { return m_path; }

    ReadResult read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;

private:
    QString m_path;
};

} // namespace lintor

#pragma once

#include "store/secret_backend.h"

namespace lintor {

// Secrets in one JSON object file, "credentials.json" in the given folder, readable and writable
// by the owner only. Used where no keyring answers; the file is replaced atomically and never
// exists with wider permissions while it holds a secret. A small local file: its calls answer at
// once, in the same contract of answers as the keyring's (ok = the file could be used).
class FileSecretBackend {
public:
    using ReadResult = SecretBackend::ReadResult;

    explicit FileSecretBackend(const QString &folder);

    const QString &file_path() const { return m_path; }

    ReadResult read(const QString &key);
    bool write(const QString &key, const QString &value);
    bool remove(const QString &key);

private:
    QString m_path;
};

} // namespace lintor

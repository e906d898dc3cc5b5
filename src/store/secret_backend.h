#pragma once

#include <QString>

#include <optional>

namespace lintor {

// A place that keeps small secrets under text keys: the platform keyring, or an owner-only file.
// Every operation reports whether the place answered; "no such entry" is an answer, not a
// failure, so callers can tell an empty keyring from one that refuses.
class SecretBackend {
public:
    struct ReadResult {
        bool ok = false;
        std::optional<QString> value;
    };

    virtual ~SecretBackend() = default;

    virtual ReadResult read(const QString &key) = 0;
    virtual bool write(const QString &key, const QString &value) = 0;
    // True when no entry is left under `key`, whether or not there was one.
    virtual bool remove(const QString &key) = 0;
};

} // namespace lintor

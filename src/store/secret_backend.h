#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace lintor {

// A keyring that keeps small secrets under text keys. Every operation is asynchronous: it answers
// once through its callback, on the thread that asked and never before the call has returned —
// or never at all, because a keyring may stay silent (a locked one whose unlock prompt nobody
// answers); PatientKeyring puts a limit on that. The answer is dropped when `context` has been
// destroyed meanwhile. "No such entry" is an answer, not a failure, so callers can tell an empty
// keyring from one that refuses.
class SecretBackend {
public:
    struct ReadResult {
        bool ok = false;
        std::optional<QString> value;
    };
    using ReadDone = std::function<void(const ReadResult &)>;
    // For a removal, true when no entry is left under the key, whether or not there was one.
    using WriteDone = std::function<void(bool ok)>;

    virtual ~SecretBackend() = default;

    virtual void read(const QString &key, QObject *context, ReadDone done) = 0;
    virtual void write(const QString &key, const QString &value, QObject *context, WriteDone done) = 0;
    virtual void remove(const QString &key, QObject *context, WriteDone done) = 0;
};

} // namespace lintor

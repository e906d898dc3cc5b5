#pragma once

#include "store/secret_backend.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace lintor {

// The keyring as the program uses it: every answer within a fixed patience. A keyring that stays
// silent that long (locked, its unlock prompt unanswered) is remembered as silent for the rest of
// the session, so nothing waits on it a second time; any later answer, to whatever operation,
// makes it count as answering again (someone unlocked it). Shared by everything that keeps a
// secret there. GUI thread only.
//
//     auto keyring = std::make_shared<PatientKeyring>(std::make_unique<KeychainSecretBackend>("Lintor"));
//     keyring->write(key, token, this, [](bool ok) { /* false: refused, or silent */ });
class PatientKeyring : public QObject, public SecretBackend {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DEFAULT_PATIENCE{20000};

    explicit PatientKeyring(std::unique_ptr<SecretBackend> keyring,
                            std::chrono::milliseconds patience = DEFAULT_PATIENCE, QObject *parent = nullptr);
    ~PatientKeyring() override;

    bool silent() const { return m_silent; }

    // The keyring's answer, or a refusal once the patience ran out. While the keyring is silent:
    // a refusal on the next turn without asking it; a removal is still handed to it, to take
    // effect whenever it answers (a forgotten secret must not come back).
    void read(const QString &key, QObject *context, ReadDone done) override;
    void write(const QString &key, const QString &value, QObject *context, WriteDone done) override;
    void remove(const QString &key, QObject *context, WriteDone done) override;

    // The keyring's answer however long it takes (a user unlocking it minutes later). The patience
    // still counts: past it the keyring is silent for everyone else.
    void read_whenever(const QString &key, QObject *context, ReadDone done);

private:
    template <typename Result, typename Start>
    void ask(QObject *context, std::function<void(const Result &)> done, Result refusal, Start start);
    void heard();
    void assert_thread() const;

    std::unique_ptr<SecretBackend> m_keyring;
    std::chrono::milliseconds m_patience;
    bool m_silent = false;
};

} // namespace lintor

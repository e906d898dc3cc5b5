#pragma once

#include "store/secret_backend.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>

namespace lintor::test {

// A keyring under the test's control. Reads and changes (writes, removals) each have a mode:
//   Answers  - answers on the next turn of the event loop;
//   Refuses  - refuses on the next turn;
//   Silent   - never answers (a locked keyring whose unlock prompt nobody sees);
//   Late     - answers after `late_ms`, changing its entries only then.
// The state is shared, so a test keeps its hand on it after handing the keyring over, and may
// change a mode midway (someone unlocks the keyring).
class FakeKeyring : public SecretBackend {
public:
    enum class Mode { Answers, Refuses, Silent, Late };
    struct State {
        std::map<QString, QString> entries;
        Mode reads = Mode::Answers;
        Mode changes = Mode::Answers;
        int late_ms = 300;
        int reads_asked = 0;
        int writes_asked = 0;
        int removals_asked = 0;
    };

    explicit FakeKeyring(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    static std::shared_ptr<State> state(Mode reads = Mode::Answers, Mode changes = Mode::Answers) {
        auto made = std::make_shared<State>();
        made->reads = reads;
        made->changes = changes;
        return made;
    }

    void read(const QString &key, QObject *context, ReadDone done) override {
        ++m_state->reads_asked;
        answer(m_state->reads, context, [state = m_state, key, done](bool refused, bool deliver) {
            if (!deliver)
                return;
            if (refused) {
                done({});
                return;
            }
            const auto it = state->entries.find(key);
            done(it == state->entries.end() ? ReadResult{true, std::nullopt} : ReadResult{true, it->second});
        });
    }
    void write(const QString &key, const QString &value, QObject *context, WriteDone done) override {
        ++m_state->writes_asked;
        answer(m_state->changes, context, [state = m_state, key, value, done](bool refused, bool deliver) {
            if (!refused)
                state->entries[key] = value;
            if (deliver)
                done(!refused);
        });
    }
    void remove(const QString &key, QObject *context, WriteDone done) override {
        ++m_state->removals_asked;
        answer(m_state->changes, context, [state = m_state, key, done](bool refused, bool deliver) {
            if (!refused)
                state->entries.erase(key);
            if (deliver)
                done(!refused);
        });
    }

private:
    // Like a real keyring, a late change lands even when the one who asked is gone by then.
    template <typename Reply> void answer(Mode mode, QObject *context, Reply reply) {
        if (mode == Mode::Silent)
            return;
        const QPointer<QObject> receiver(context);
        QTimer::singleShot(
            mode == Mode::Late ? m_state->late_ms : 0,
            [reply, receiver, refused = mode == Mode::Refuses] { reply(refused, !receiver.isNull()); });
    }

    std::shared_ptr<State> m_state;
};

} // namespace lintor::test

/*
 * Races questions to an asynchronous keyring against a timer, so that a caller gets an answer or a
 * refusal within the patience. `read`, `write` and `remove` share that race through `ask`, while
 * in `read_whenever` the timer changes nothing but the shared silence flag. A timeout sets the
 * flag, an answer from the keyring clears it, and while it is set the first three refuse without
 * waiting.
 */
#include "store/patient_keyring.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

namespace lintor {

PatientKeyring::PatientKeyring(std::unique_ptr<SecretBackend> keyring, std::chrono::milliseconds patience,
                               QObject *parent)
    : QObject(parent), m_keyring(std::move(keyring)), m_patience(patience) {}

PatientKeyring::~PatientKeyring() = default;

void PatientKeyring::assert_thread() const {
    Q_ASSERT(thread() == QThread::currentThread());
}

void PatientKeyring::heard() {
    m_silent = false;
}

// One question to the keyring: whichever comes first, its answer or the end of the patience,
// reaches `done`; the other is dropped. The keyring answers to this object, so a keyring answer
// arriving after this object is gone is dropped as well.
template <typename Result, typename Start>
void PatientKeyring::ask(QObject *context, std::function<void(const Result &)> done, Result refusal,
                         Start start) {
    assert_thread();
    const QPointer<QObject> receiver(context);
    // Shared by both lambdas, which outlive this call; whichever runs first claims `done` through
    // it.
    auto settled = std::make_shared<bool>(false);
    start([this, receiver, done, settled](const Result &answer) {
        // Comes before the check so that a late answer still counts. With a patience of 20 s and
        // an answer after 25 s, the caller was refused at 20 s and this call just ends the
        // silence.
        heard();
        if (*settled)
            return;
        *settled = true;
        if (receiver)
            done(answer);
    });
    QTimer::singleShot(m_patience, this, [this, receiver, done, settled, refusal] {
        if (*settled)
            return;
        *settled = true;
        // Set before `done` runs, so a further read or write made inside it is refused on the next
        // turn. The question is not withdrawn: a write that timed out may still take effect later.
        m_silent = true;
        if (receiver)
            done(refusal);
    });
}

void PatientKeyring::read(const QString &key, QObject *context, ReadDone done) {
    if (m_silent) {
        // The zero delay keeps the callback from running before this call has returned.
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }
    ask<ReadResult>(context, std::move(done), ReadResult{},
                    [this, key](ReadDone answer) { m_keyring->read(key, this, std::move(answer)); });
}

void PatientKeyring::write(const QString &key, const QString &value, QObject *context, WriteDone done) {
    if (m_silent) {
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    std::function<void(const bool &)> reply = [done](const bool &ok) {
        done(ok);
    };
    ask<bool>(context, std::move(reply), false, [this, key, value](std::function<void(const bool &)> answer) {
        m_keyring->write(key, value, this, [answer](bool ok) { answer(ok); });
    });
}

void PatientKeyring::remove(const QString &key, QObject *context, WriteDone done) {
    if (m_silent) {
        // The caller is told false below even if this removal succeeds later.
        m_keyring->remove(key, this, [this](bool) { heard(); });
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    std::function<void(const bool &)> reply = [done](const bool &ok) {
        done(ok);
    };
    ask<bool>(context, std::move(reply), false, [this, key](std::function<void(const bool &)> answer) {
        m_keyring->remove(key, this, [answer](bool ok) { answer(ok); });
    });
}

void PatientKeyring::read_whenever(const QString &key, QObject *context, ReadDone done) {
    assert_thread();
    const QPointer<QObject> receiver(context);
    auto answered = std::make_shared<bool>(false);
    m_keyring->read(key, this, [this, receiver, done, answered](const ReadResult &answer) {
        *answered = true;
        heard();
        if (receiver)
            done(answer);
    });
    // Running out of patience leaves `done` pending here, so the value can still arrive.
    QTimer::singleShot(m_patience, this, [this, answered] {
        if (!*answered)
            m_silent = true;
    });
}

} // namespace lintor

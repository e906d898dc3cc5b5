#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace lintor::server {

// Counts failed attempts per key (a login name, an account, an address) and locks a key out
// once it has failed too often, for a time that doubles with every further failure:
//
//     failures:  1 … free-1   free   free+1   free+2   …
//     locked:    no           first  2·first  4·first  … up to `longest`
//
// An attempt is counted as failed when it starts (`note_attempt`) and forgiven by
// `forget` when it succeeds, so attempts still being checked on a worker count too: a burst of
// concurrent guesses gets no more tries than a patient one. A key without a failure for
// `forget_after` milliseconds starts afresh. Everything runs on the thread that owns it; the
// clock gives milliseconds (tests move it).
class AttemptLimiter {
public:
    struct Policy {
        int free_failures = 5;          // failures before the first lockout
        qint64 first_lockout_ms = 1000; // lockout at the `free_failures`-th failure
        qint64 longest_lockout_ms = 900'000;
        qint64 forget_after_ms = 3'600'000;
        int max_keys = 65536; // beyond this the keys quietest the longest are dropped
    };

    AttemptLimiter(Policy policy, std::function<qint64()> clock);

    // Milliseconds until `key` may try again; 0 when it may now.
    qint64 wait_ms(const QString &key) const;
    void note_attempt(const QString &key);
    void forget(const QString &key);

    // "请 N 秒后再试" / "请 N 分钟后再试" for a wait, rounded up.
    static QString retry_text(qint64 wait_ms);

private:
    struct Entry {
        int failures = 0;
        qint64 last_failure_ms = 0;
        qint64 locked_until_ms = 0;
    };
    void make_room(qint64 now);

    Policy m_policy;
    std::function<qint64()> m_clock;
    QHash<QString, Entry> m_entries;
};

} // namespace lintor::server

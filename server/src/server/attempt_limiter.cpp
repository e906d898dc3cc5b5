#include "server/attempt_limiter.h"

#include <algorithm>

namespace lintor::server {

AttemptLimiter::AttemptLimiter(Policy policy, std::function<qint64()> clock)
    : m_policy(policy), m_clock(std::move(clock)) {}

qint64 AttemptLimiter::wait_ms(const QString &key) const {
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend())
        return 0;
    return std::max<qint64>(0, found->locked_until_ms - m_clock());
}

void AttemptLimiter::note_attempt(const QString &key) {
    const qint64 now = m_clock();
    if (!m_entries.contains(key) && m_entries.size() >= m_policy.max_keys)
        make_room(now);
    Entry &entry = m_entries[key];
    if (entry.failures > 0 && now - entry.last_failure_ms >= m_policy.forget_after_ms)
        entry = Entry();
    ++entry.failures;
    entry.last_failure_ms = now;
    const int over = entry.failures - m_policy.free_failures;
    if (over >= 0) {
        // Doubling stops well before the shift could overflow: 2^20 s is far beyond any cap.
        const qint64 lockout = m_policy.first_lockout_ms << std::min(over, 20);
        entry.locked_until_ms = now + std::min(lockout, m_policy.longest_lockout_ms);
    }
}

void AttemptLimiter::forget(const QString &key) {
    m_entries.remove(key);
}

void AttemptLimiter::make_room(qint64 now) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (now - it->last_failure_ms >= m_policy.forget_after_ms && it->locked_until_ms <= now)
            it = m_entries.erase(it);
        else
            ++it;
    }
    // Still full: a flood of fresh keys. Its quietest half goes, which costs a patient guesser
    // little, since every address has a key of its own in a limiter of addresses.
    if (m_entries.size() >= m_policy.max_keys) {
        QList<qint64> times;
        times.reserve(m_entries.size());
        for (const Entry &entry : std::as_const(m_entries))
            times.append(entry.last_failure_ms);
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        const qint64 median = times[times.size() / 2];
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->last_failure_ms < median && it->locked_until_ms <= now)
                it = m_entries.erase(it);
            else
                ++it;
        }
    }
}

QString AttemptLimiter::retry_text(qint64 wait_ms) {
    const qint64 seconds = (wait_ms + 999) / 1000;
    if (seconds < 60)
        return QStringLiteral("请 %1 秒后再试").arg(std::max<qint64>(1, seconds));
    return QStringLiteral("请 %1 分钟后再试").arg((seconds + 59) / 60);
}

} // namespace lintor::server

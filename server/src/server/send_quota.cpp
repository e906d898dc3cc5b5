/*
 * Decides whether an account may add a message, using two token buckets per account that are
 * refilled from the elapsed time at each request. A separate query tells how long the account must
 * wait, without spending anything.
 */
#include "server/send_quota.h"

#include <algorithm>
#include <cmath>

namespace lintor::server {

namespace {
constexpr double MS_PER_DAY = 24.0 * 3600 * 1000;
}

SendQuota::SendQuota(std::function<qint64()> clock_ms) : SendQuota(std::move(clock_ms), Limits()) {}

SendQuota::SendQuota(std::function<qint64()> clock_ms, Limits limits)
    : m_clock_ms(std::move(clock_ms)), m_limits(limits) {}

SendQuota::Verdict SendQuota::take(qint64 account_id, qint64 bytes) {
    const qint64 now = m_clock_ms();
    auto found = m_accounts.find(account_id);
    if (found == m_accounts.end())
        found = m_accounts.insert(account_id, Buckets{m_limits.burst, double(m_limits.bytes_per_day), now});
    Buckets &buckets = *found;
    // A clock set back refills nothing rather than taking back what was given.
    const double elapsed = double(std::max<qint64>(0, now - buckets.at_ms));
    // Advanced on refusals too: the refill is already in the buckets, so repeated attempts neither
    // lose it nor count it twice.
    buckets.at_ms = std::max(buckets.at_ms, now);
    buckets.messages =
        std::min(m_limits.burst, buckets.messages + elapsed * m_limits.messages_per_second / 1000.0);
    buckets.bytes = std::min(double(m_limits.bytes_per_day),
                             buckets.bytes + elapsed * double(m_limits.bytes_per_day) / MS_PER_DAY);
    if (buckets.messages < 1)
        return Verdict::TooFast;
    if (buckets.bytes < double(bytes))
        return Verdict::OverQuota;
    buckets.messages -= 1;
    buckets.bytes -= double(bytes);
    return Verdict::Allowed;
}

qint64 SendQuota::next_message_in_ms(qint64 account_id) const {
    const auto found = m_accounts.constFind(account_id);
    if (found == m_accounts.cend() || m_limits.messages_per_second <= 0)
        return 0;
    const double elapsed = double(std::max<qint64>(0, m_clock_ms() - found->at_ms));
    const double missing = 1.0 - found->messages - elapsed * m_limits.messages_per_second / 1000.0;
    // With the default rate, 0.25 messages left means 0.75 missing, so 0.75 * 1000 / 10 = 75 ms.
    // Rounding up keeps the caller from retrying a fraction too early.
    return missing <= 0 ? 0 : qint64(std::ceil(missing * 1000.0 / m_limits.messages_per_second));
}

} // namespace lintor::server

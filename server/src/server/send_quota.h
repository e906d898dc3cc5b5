#pragma once

#include <QHash>
#include <QtGlobal>

#include <functional>

namespace lintor::server {

// What one account may add to its conversation's timeline: messages at a steady rate with a
// short burst (a couple typing fast never notices; a script that sends as fast as the socket
// allows is held to the rate), and bytes of content per day, so that no account fills the disk
// however long it keeps within the rate. Both are token buckets on the server's clock, kept in
// memory: a restart forgives what was spent. Runs on the server's thread.
class SendQuota {
public:
    struct Limits {
        double burst = 30;                       // messages sent at once after a pause
        double messages_per_second = 10;         // the rate they refill at
        qint64 bytes_per_day = qint64(16) << 20; // UTF-8 bytes of content; refills over a day
    };

    enum class Verdict { Allowed, TooFast, OverQuota };

    explicit SendQuota(std::function<qint64()> clock_ms);
    SendQuota(std::function<qint64()> clock_ms, Limits limits);

    // Spends one message and `bytes` of the account's allowance, or nothing when either is short.
    Verdict take(qint64 account_id, qint64 bytes);
    // How long until the account may send its next message (0: now).
    qint64 next_message_in_ms(qint64 account_id) const;
    const Limits &limits() const { return m_limits; }

private:
    struct Buckets {
        double messages = 0;
        double bytes = 0;
        qint64 at_ms = 0;
    };

    std::function<qint64()> m_clock_ms;
    Limits m_limits;
    QHash<qint64, Buckets> m_accounts;
};

} // namespace lintor::server

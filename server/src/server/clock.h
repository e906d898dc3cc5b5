#pragma once

#include <QDateTime>

#include <functional>

namespace lintor::server {

// Unix seconds. Whatever expires on the server (activation grants, sessions, object grants,
// pending uploads) reads the time through one of these, so that tests move time instead of
// waiting for it. It may be called on the object store's connection threads.
using Clock = std::function<qint64()>;

inline Clock system_clock_unless(Clock clock) {
    if (clock)
        return clock;
    return [] {
        return QDateTime::currentSecsSinceEpoch();
    };
}

// Milliseconds since the epoch: the server's one clock (Server::Options::clock), or the system's.
inline Clock millisecond_clock_unless(Clock milliseconds) {
    if (milliseconds)
        return milliseconds;
    return [] {
        return QDateTime::currentMSecsSinceEpoch();
    };
}

// The seconds of the server's one clock, which counts milliseconds (Server::Options::clock), or
// of the system's when there is none.
inline Clock seconds_of(std::function<qint64()> milliseconds) {
    if (!milliseconds)
        return system_clock_unless({});
    return [milliseconds = std::move(milliseconds)] {
        return milliseconds() / 1000;
    };
}

} // namespace lintor::server

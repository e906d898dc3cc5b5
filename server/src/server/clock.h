#pragma once

#include <QDateTime>

#include <functional>

namespace lintor::server {

// Unix seconds. Whatever expires on the server (activation grants, sessions, object grants,
// pending uploads) reads the time through one of these, so that tests move time instead of
// waiting for it. It may be called on the object store's connection threads.
using Clock = std::function<qint64()>;

// Seconds of a clock in milliseconds (the server's one clock, Server::Options::clock), or of the
// system's when there is none.
inline Clock system_clock_unless(std::function<qint64()> milliseconds) {
    if (milliseconds)
        return [milliseconds = std::move(milliseconds)] {
            return milliseconds() / 1000;
        };
    return [] {
        return QDateTime::currentSecsSinceEpoch();
    };
}

} // namespace lintor::server

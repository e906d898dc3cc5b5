#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace lintor::server {

// What one listening port allows a peer before a request reaches its handler. A deadline runs
// from its start to its end and is never pushed back by bytes arriving: a peer that trickles a
// byte at a time holds its connection no longer than one that sends nothing.
struct ConnectionLimits {
    int max_per_address = 64;          // open connections from one peer address; more are closed at once
    int head_deadline_ms = 10000;      // from the connection's start (TLS included) to the head's end
    int body_deadline_ms = 30000;      // from the head's end to the body's last byte
    qint64 max_body_bytes = 64 * 1024; // announced or chunked; more is refused before it is read

    // A request line naming exactly this method and path (no query) may bring a larger body.
    struct BodyAllowance {
        QByteArray method;
        QByteArray path;
        qint64 max_body_bytes = 0;
    };
    QList<BodyAllowance> larger_bodies;

    // The body limit for a request with this request line's method and target.
    qint64 body_limit(const QByteArray &method, const QByteArray &target) const {
        for (const BodyAllowance &allowance : larger_bodies) {
            if (allowance.method == method && allowance.path == target)
                return qMax(allowance.max_body_bytes, max_body_bytes);
        }
        return max_body_bytes;
    }
};

} // namespace lintor::server

#pragma once

#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>

#include <optional>

namespace lintor::server {

// Open connections per peer address, so that one peer filling its share leaves the others
// theirs. An IPv4 peer reached through an IPv6 socket counts as its IPv4 address.
class AddressCounts {
public:
    explicit AddressCounts(int max_per_address) : m_max(max_per_address) {}

    // Gives `socket` an accepted connection and counts it for its peer, whose address it returns;
    // absent (the connection closed) when the descriptor is unusable or the peer has its share.
    std::optional<QHostAddress> admit(QTcpSocket &socket, qintptr descriptor);
    // The connection from `address` has closed.
    void release(const QHostAddress &address);

private:
    // Counts one more connection from `address`, or refuses when it already has its share.
    bool take(const QHostAddress &address);
    static QString key(const QHostAddress &address);
    int m_max;
    QHash<QString, int> m_open;
};

} // namespace lintor::server

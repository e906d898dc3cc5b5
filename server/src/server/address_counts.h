#pragma once

#include <QHash>
#include <QHostAddress>

namespace lintor::server {

// Open connections per peer address, so that one peer filling its share leaves the others
// theirs. An IPv4 peer reached through an IPv6 socket counts as its IPv4 address.
class AddressCounts {
public:
    explicit AddressCounts(int max_per_address) : m_max(max_per_address) {}

    // Counts one more connection from `address`, or refuses when it already has its share.
    bool take(const QHostAddress &address);
    void release(const QHostAddress &address);

private:
    static QString key(const QHostAddress &address);
    int m_max;
    QHash<QString, int> m_open;
};

} // namespace lintor::server

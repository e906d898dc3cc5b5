/*
 * Limits open connections per peer by keeping a count under a normalized address: admit() raises
 * it and release() lowers it, so each admitted connection needs exactly one release() with the
 * address admit() returned.
 */
#include "server/address_counts.h"

namespace lintor::server {

QString AddressCounts::key(const QHostAddress &address) {
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    return ipv4 ? QHostAddress(v4).toString() : address.toString();
}

std::optional<QHostAddress> AddressCounts::admit(QTcpSocket &socket, qintptr descriptor) {
    if (!socket.setSocketDescriptor(descriptor))
        return std::nullopt;
    const QHostAddress peer = socket.peerAddress();
    if (!take(peer)) {
        socket.abort();
        return std::nullopt;
    }
    return peer;
}

bool AddressCounts::take(const QHostAddress &address) {
    int &open = m_open[key(address)];
    if (open >= m_max) {
        // The lookup above has just created this entry; with a limit of zero it would otherwise
        // stay behind.
        if (open == 0)
            m_open.remove(key(address));
        return false;
    }
    ++open;
    return true;
}

void AddressCounts::release(const QHostAddress &address) {
    const auto found = m_open.find(key(address));
    if (found == m_open.end())
        return;
    if (--found.value() <= 0)
        m_open.erase(found);
}

} // namespace lintor::server

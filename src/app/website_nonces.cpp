#include "app/website_nonces.h"

namespace lintor {

QString WebsiteNonces::issue() {
    m_nonces.append(DesktopNonce::generate());
    while (m_nonces.size() > KEPT)
        m_nonces.removeFirst();
    return m_nonces.constLast().digest;
}

std::optional<QString> WebsiteNonces::secret_for(const QString &digest) const {
    for (const DesktopNonce &nonce : m_nonces) {
        if (!digest.isEmpty() && nonce.digest == digest)
            return nonce.secret;
    }
    return std::nullopt;
}

} // namespace lintor

#pragma once

#include "common/desktop_nonce.h"

#include <QList>
#include <QString>

#include <optional>

namespace lintor {

// The secrets of the website addresses this run opened, in memory only: a grant the website
// bound to one of them can be redeemed by this run and by nobody who only read the link. A
// restart forgets them (a link from before it then fails like any stale one). Only the latest
// few are kept, so that a long run does not gather secrets without end.
class WebsiteNonces {
public:
    static constexpr int KEPT = 16;

    // A fresh secret, kept; its digest goes into the address.
    QString issue();
    // The secret behind `digest`, when this run issued it and still keeps it.
    std::optional<QString> secret_for(const QString &digest) const;

private:
    QList<DesktopNonce> m_nonces; // oldest first
};

} // namespace lintor

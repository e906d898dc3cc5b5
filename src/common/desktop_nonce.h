#pragma once

#include <QString>

namespace lintor {

// The secret that ties a website hand-off to the desktop that opened the website. The desktop
// puts only the digest into the address it opens (a browser's command line shows addresses); the
// website binds the grant to that digest and hands it back in the kezu:// link, which the desktop
// handler sees on a command line too; the desktop alone holds the secret, which it sends only in
// the body of the exchange. A grant read off a command line is useless without it.
struct DesktopNonce {
    QString secret; // 32 random bytes, base64url without padding (43 characters)
    QString digest; // base64url SHA-256 of those 32 bytes, without padding (43 characters)

    static DesktopNonce generate();
    // The digest of a secret of the form above; empty for anything else.
    static QString digest_of(const QString &secret);
    // Whether `text` has the form of a digest (43 characters of the base64url alphabet).
    static bool is_digest(const QString &text);
};

} // namespace lintor

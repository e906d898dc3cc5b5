#pragma once

#include "loopback_http_server.h"
#include "test_certificates.h"
#include "updates/update_release.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>

#include <QtGlobal>

namespace lintor::test {

// Two loopback servers answering the same canned paths: the primary one over plain http on
// 127.0.0.1 (the manifest's own origin, as a development server would be), and the object
// store's mirror over https, reached as https://localhost/ on the standard port through a
// connection route, its certificate signed by a throw-away authority that the process trusts
// through LINTOR_CA_BUNDLE. Paths under /downloads/:
//   good.deb    the package, exactly
//   long.deb    one byte more than declared
//   short.deb   one byte less
//   wrong.deb   the declared size, one byte changed
//   missing.deb 404
//   moved.deb   302 to good.deb
//   silent.deb  accepts the request and never answers (silent.json too)
//   latest-linux.json a manifest of good.deb
class DownloadFixture {
public:
    static constexpr qint64 PACKAGE_BYTES = 300 * 1024;

    DownloadFixture();

    static const QByteArray &package();
    static QString package_digest();

    LoopbackHttpServer &primary() { return *m_primary; }
    LoopbackHttpServer &mirror() { return *m_mirror; }
    int primary_requests() const { return int(m_primary->requests().size()); }
    int mirror_requests() const { return int(m_mirror->requests().size()); }

    QString primary_base() const { return m_primary->url() + QStringLiteral("/downloads/"); }
    static QString mirror_base() { return QStringLiteral("https://localhost/downloads/"); }
    static QString trusted_host() { return QStringLiteral("localhost"); }
    // The route that takes the mirror's connections to its loopback server.
    QStringList connect_to() const;

    // A release of the package from the primary server's manifest, downloaded from `primary_path`
    // and, when given, mirrored at `mirror_path`.
    UpdateRelease release(const QString &primary_path, const QString &mirror_path = {},
                          qint64 size = PACKAGE_BYTES) const;

private:
    TestCertificates m_certificates;
    QTemporaryFile m_bundle;
    std::unique_ptr<LoopbackHttpServer> m_primary;
    std::unique_ptr<LoopbackHttpServer> m_mirror;
};

// The tests' own world: no proxy of the machine between the client and the loopback servers.
inline void forget_environment_proxies() {
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        qunsetenv(name);
}

} // namespace lintor::test

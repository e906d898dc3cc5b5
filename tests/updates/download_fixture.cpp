/*
 * Serves update downloads from two loopback servers that share one set of canned replies, the
 * mirror with a generated certificate. The end of the request path picks the reply, so a test
 * chooses a good or spoiled package by the paths it gives release(). Body, size and digest all
 * derive from package(), so they agree.
 */
#include "download_fixture.h"

#include <QRandomGenerator>

namespace lintor::test {
namespace {

LoopbackReply canned(const LoopbackRequest &request) {
    const QByteArray path = request.target;
    const QByteArray &package = DownloadFixture::package();
    LoopbackReply reply;
    if (path.endsWith("/good.deb")) {
        reply.body = package;
    } else if (path.endsWith("/long.deb")) {
        reply.body = package + 'x';
    } else if (path.endsWith("/short.deb")) {
        reply.body = package.chopped(1);
    } else if (path.endsWith("/wrong.deb")) {
        reply.body = package;
        // Flipping one bit keeps the length right, so only the digest gives this body away.
        reply.body[reply.body.size() / 2] = char(reply.body[reply.body.size() / 2] ^ 1);
    } else if (path.endsWith("/moved.deb")) {
        reply.status = 302;
        // The relative target resolves beside the request: /a/moved.deb leads to /a/good.deb.
        reply.headers = {{"Location", "good.deb"}};
        reply.body = package;
    } else if (path.endsWith("/latest-linux.json")) {
        reply.body = QByteArray(R"({"version": "1.2.0", "download_url": "good.deb", "size": )") +
                     QByteArray::number(package.size()) + R"(, "sha256": ")" +
                     DownloadFixture::package_digest().toLatin1() + "\"}";
    } else if (path.endsWith("/silent.deb") || path.endsWith("/silent.json")) {
        reply.hang = true;
    } else {
        reply.status = 404;
        reply.body = "not here";
    }
    return reply;
}

} // namespace

DownloadFixture::DownloadFixture() : m_certificates(TestCertificates::generate()) {
    m_bundle.open();
    m_bundle.write(m_certificates.ca_pem);
    // The bundle is found by name, so its bytes must leave the buffer first.
    m_bundle.flush();
    qputenv("LINTOR_CA_BUNDLE", m_bundle.fileName().toUtf8());
    m_primary = std::make_unique<LoopbackHttpServer>(&canned);
    m_mirror = std::make_unique<LoopbackHttpServer>(&canned, m_certificates.server_configuration());
}

const QByteArray &DownloadFixture::package() {
    static const QByteArray bytes = [] {
        QByteArray made(PACKAGE_BYTES, Qt::Uninitialized);
        // The fixed seed gives the same bytes, and so the same digest, on every run.
        QRandomGenerator generator(20240107);
        for (char &byte : made)
            byte = char(generator.bounded(256));
        return made;
    }();
    return bytes;
}

QString DownloadFixture::package_digest() {
    return QString::fromLatin1(QCryptographicHash::hash(package(), QCryptographicHash::Sha256).toHex());
}

QStringList DownloadFixture::connect_to() const {
    return {QStringLiteral("localhost:443:127.0.0.1:%1").arg(m_mirror->port())};
}

// The size is the caller's and may differ from the package's, while the digest is always the true
// one. An empty mirror_path leaves the mirror key out.
UpdateRelease DownloadFixture::release(const QString &primary_path, const QString &mirror_path,
                                       qint64 size) const {
    Json payload = {{"version", "1.2.0"},
                    {"download_url", primary_path.toStdString()},
                    {"sha256", package_digest().toStdString()},
                    {"size", size}};
    if (!mirror_path.isEmpty())
        payload["cos_download_url"] = (mirror_base() + mirror_path).toStdString();
    return UpdateRelease::from_payload(payload, QUrl(primary_base() + QStringLiteral("latest-linux.json")),
                                       trusted_host());
}

} // namespace lintor::test

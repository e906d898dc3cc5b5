/*
 * Decides which addresses an update may be fetched from and whether a proxy may carry the request.
 * validate_cos_update_url first applies the general rules of validate_update_url and then its own
 * narrower ones; both throw UpdateError, while trust_environment_proxy only answers. Nothing is
 * looked up on the network.
 */
#include "updates/update_url.h"

#include "updates/update_error.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace lintor {
namespace {

[[noreturn]] void fail(const char *message) {
    throw UpdateError(QString::fromUtf8(message));
}

// Exact comparison is enough because QUrl gives hosts lower-cased and IPv6 literals without
// brackets.
bool is_loopback_name(const QString &host) {
    return host == QLatin1String("::1") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("localhost");
}

// A port of -1 means none was named, as in QUrl::port().
struct NetworkLocation {
    QString host;
    int port = -1;
};

// "host", "host:port", "[v6]" or "[v6]:port", lower-cased; absent when it is none of these.
std::optional<NetworkLocation> split_location(const QString &location) {
    const QUrl parsed(QStringLiteral("https://") + location, QUrl::StrictMode);
    // The authority must account for every character: "host/x" yields the authority "host", 4
    // characters against 6, and is refused.
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty() ||
        parsed.authority(QUrl::FullyEncoded).size() != location.size())
        return std::nullopt;
    return NetworkLocation{parsed.host(), parsed.port()};
}

} // namespace

void validate_update_url(const QUrl &url, const std::optional<QUrl> &origin) {
    if (!url.isValid() || !url.userName().isEmpty() || !url.password().isEmpty() || url.host().isEmpty())
        fail("更新地址无效");
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") &&
        !(scheme == QLatin1String("http") && is_loopback_name(url.host())))
        fail("更新必须通过 HTTPS 下载");
    if (origin &&
        (url.scheme() != origin->scheme() || url.host() != origin->host() || url.port() != origin->port()))
        fail("更新地址必须与官网来源一致");
}

void validate_cos_update_url(const QUrl &url, const QString &trusted_host) {
    validate_update_url(url);
    if (url.port() < -1 || url.port() > 65535)
        fail("COS 更新地址端口无效");
    // Neither "/" nor "%" is in the name's character class, so subfolders and percent-encoded
    // characters fail against the encoded path.
    static const QRegularExpression path_pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("/downloads/[A-Za-z0-9._-]+\\.(exe|zip|deb|dmg)")));
    const std::optional<NetworkLocation> trusted = split_location(trusted_host.trimmed().toLower());
    const bool trusted_port = trusted && (trusted->port == -1 || trusted->port == 443);
    // trusted_port is tested before trusted->host, so an absent location is never dereferenced.
    const bool inside = url.scheme() == QLatin1String("https") && trusted_port &&
                        url.host() == trusted->host && (url.port() == -1 || url.port() == 443) &&
                        path_pattern.match(url.path(QUrl::FullyEncoded)).hasMatch();
    if (!inside)
        fail("COS 更新地址不在受信任的安装包目录");
}

bool trust_environment_proxy(const QUrl &url) {
    const QString host = url.host();
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return false;
    const QHostAddress address(host);
    // A host that is no IP literal gives a null address; names other than localhost are therefore
    // trusted to the proxy without being resolved.
    if (address.isNull())
        return true;
    return !address.isLoopback();
}

} // namespace lintor

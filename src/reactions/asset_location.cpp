/*
 * Judges a reaction file's URL from its text alone, without contacting anything. One function
 * reduces the URL to host and port, another to its checked path, and both answer an empty string
 * when they refuse it. The host checks compare these results with the hosts from the packaged
 * configuration.
 */
#include "reactions/asset_location.h"

#include "common/client_config.h"

#include <QStringList>
#include <QUrl>

namespace lintor {

TrustedAssetHosts TrustedAssetHosts::configured() {
    const Json packaged = read_packaged_config();
    return {configured_asset_cdn_host(packaged), configured_object_storage_host(packaged)};
}

QString https_network_location(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // User information is refused because text before an "@" can look like a host while the real
    // one follows it.
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty() ||
        !parsed.userInfo().isEmpty())
        return {};
    const QString host = parsed.host().toLower();
    // port() is -1 when the URL names none. "CDN:8443" becomes "cdn:8443", which does not equal a
    // configured "cdn".
    return parsed.port() < 0 ? host : host + QChar(':') + QString::number(parsed.port());
}

QString asset_url_path(const QString &url) {
    if (https_network_location(url).isEmpty())
        return {};
    const QUrl parsed(url, QUrl::StrictMode);
    const QString encoded = QString::fromUtf8(parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority |
                                                               QUrl::RemoveQuery | QUrl::RemoveFragment));
    // An encoded slash or dot would let the server see another path than the one checked here.
    if (encoded.contains(QLatin1String("%2f"), Qt::CaseInsensitive) ||
        encoded.contains(QLatin1String("%2e"), Qt::CaseInsensitive) ||
        encoded.contains(QLatin1String("%5c"), Qt::CaseInsensitive) || encoded.contains(QChar('\\')))
        return {};
    // Decoding must follow the checks above: a decoded "%2f" could no longer be told from a real
    // slash.
    const QString path = parsed.path(QUrl::FullyDecoded);
    if (!path.startsWith(ASSET_PATH_PREFIX))
        return {};
    const QStringList segments = path.split(QChar('/'));
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return {};
    }
    return path;
}

bool TrustedAssetHosts::trusts_direct(const QString &url) const {
    const QString location = https_network_location(url);
    if (location.isEmpty() || asset_url_path(url).isEmpty())
        return false;
    return (!cdn_host.isEmpty() && location == cdn_host) ||
           (!object_storage_host.isEmpty() && location == object_storage_host);
}

bool TrustedAssetHosts::on_cdn(const QString &url) const {
    // Without the emptiness test, an unset host would equal the empty location of a refused URL.
    return !cdn_host.isEmpty() && https_network_location(url) == cdn_host;
}

bool TrustedAssetHosts::is_mirror_of(const QString &object_storage_url, const QString &cdn_url) const {
    if (object_storage_host.isEmpty() || https_network_location(object_storage_url) != object_storage_host)
        return false;
    // Two refused URLs both give an empty path, so equality alone is not enough. Only the path of
    // `cdn_url` is compared, not its host.
    const QString path = asset_url_path(object_storage_url);
    return !path.isEmpty() && path == asset_url_path(cdn_url);
}

} // namespace lintor

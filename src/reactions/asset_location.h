#pragma once

#include <QString>

namespace lintor {

// Where reaction files may be fetched from directly: https on the asset CDN or the trusted
// object storage, under "/webp/dedup_v1_webp/". Hosts are network locations ("host" or
// "host:port"), compared exactly with a URL's; an empty host trusts nothing.
struct TrustedAssetHosts {
    QString cdn_host;
    QString object_storage_host;

    // The configured hosts (configured_asset_cdn_host, configured_object_storage_host).
    static TrustedAssetHosts configured();

    // A direct download URL that may be contacted.
    bool trusts_direct(const QString &url) const;
    // `url` is https on the asset CDN host (path not checked).
    bool on_cdn(const QString &url) const;
    // The object-storage copy of a CDN URL: https on the object-storage host, exactly the same path.
    bool is_mirror_of(const QString &object_storage_url, const QString &cdn_url) const;
};

inline const QString ASSET_PATH_PREFIX = QStringLiteral("/webp/dedup_v1_webp/");

// "host" or "host:port" (lower-case, port only when the URL names one) of an https URL without
// user information; empty for anything else.
QString https_network_location(const QString &url);
// The path of an https URL when it lies under ASSET_PATH_PREFIX with no "." or ".." segment and
// no encoded slash; empty otherwise.
QString asset_url_path(const QString &url);

} // namespace lintor

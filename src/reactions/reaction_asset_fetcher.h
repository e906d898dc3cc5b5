#pragma once

#include "common/json.h"
#include "reactions/asset_location.h"

#include <QString>

#include <optional>
#include <stop_token>

namespace lintor {

class ReactionApi;

// Brings one remote reaction or state animation into the encrypted cache and answers with its
// path: a verified cached copy first, else the trusted direct URL, the object-storage mirror of a
// CDN URL and the server's own asset endpoint, in that order, each answer checked to be a GIF or
// WebP whose SHA-256 is the item's before it is stored. An expired signed CDN URL (403) is renewed
// once through the download grant. The plain bytes never reach the disk.
//
// Failures (callers catch all three): ValueError ("Reaction asset metadata is incomplete",
// "请先登录", "Reaction asset is not a GIF or WebP", "Reaction asset checksum mismatch"),
// ReactionHttpError, and the cache's own failures (ValueError, CacheIoError). Any thread.
class ReactionAssetFetcher {
public:
    enum class Kind { Reaction, State };

    ReactionAssetFetcher(const ReactionApi &api, QString cache_dir, TrustedAssetHosts hosts);

    // `is_grant`: the item already is a download grant, so none is asked for. A stop requested on
    // `stop` ends the download soon and fails it like a transport failure.
    QString cache(const Json &item, Kind kind, bool is_grant = false, std::stop_token stop = {}) const;
    // The verified cached copy of an item, or absent; never touches the network.
    std::optional<QString> reuse(const Json &item, Kind kind) const;
    // GET the download grant of a reaction (endpoint 9); throws like ReactionApi::get.
    Json download_grant(const QString &id, std::stop_token stop = {}) const;

    const QString &cache_dir() const { return m_cache_dir; }
    const TrustedAssetHosts &hosts() const { return m_hosts; }

private:
    struct Target {
        QString id;
        QString digest;
        QString stem; // prefix + safe id + "-" + first 16 digest characters
        bool webp = false;
    };
    Target target_of(const Json &item, Kind kind) const;
    std::optional<QString> reuse(const Target &target) const;
    QByteArray fetch_checked(const QString &url, int timeout, bool auth, const QString &digest,
                             const std::stop_token &stop) const;

    const ReactionApi &m_api;
    const QString m_cache_dir;
    const TrustedAssetHosts m_hosts;
};

// The kind of animation in `content`: ".webp", ".gif", or empty for anything else.
QString animation_extension(const QByteArray &content);

} // namespace lintor

/*
 * Turns a JSON item into a verified, encrypted file in the cache folder. The item's id and digest
 * are checked and give the file name; a copy already there is used if its digest matches.
 * Otherwise a list of URLs is built and tried in turn until one yields the right bytes, which are
 * then encrypted and stored. The item's SHA-256 ties the steps together, since cached and
 * downloaded bytes alike are accepted only when they hash to it.
 */
#include "reactions/reaction_asset_fetcher.h"

#include "common/constants.h"
#include "common/validators.h"
#include "common/value_error.h"
#include "reactions/reaction_api.h"
#include "reactions/reaction_cache.h"
#include "reactions/reaction_http_error.h"
#include "reactions/secure_random.h"

#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

#include <algorithm>

namespace lintor {
namespace {

const QString INCOMPLETE = QStringLiteral("Reaction asset metadata is incomplete");

// Upper-case digits fail, so target_of() lowers the digest first. Empty text passes, which is why
// the length is tested separately.
bool is_hex(const QString &text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QChar('0') && c <= QChar('9')) || (c >= QChar('a') && c <= QChar('f'));
    });
}

// Path separators and dots are replaced, so an id cannot lead out of the cache folder: "a/b.c"
// becomes "a_b_c". Different ids can meet in one name; the digest part of the stem then tells
// different contents apart.
QString safe_file_id(const QString &id) {
    QString safe = id;
    for (QChar &c : safe) {
        if (!(c.isLetterOrNumber() || c == QChar('-') || c == QChar('_')))
            c = QChar('_');
    }
    return safe;
}

// A signed CDN URL whose signature may have run out: the two signing schemes the CDN uses.
bool is_signed_url(const QString &url) {
    const QString query = QUrl(url).query(QUrl::FullyEncoded);
    return query.contains(QLatin1String("q-signature=")) || query.startsWith(QLatin1String("sign="));
}

} // namespace

QString animation_extension(const QByteArray &content) {
    if (content.startsWith("GIF87a") || content.startsWith("GIF89a"))
        return QStringLiteral(".gif");
    // A RIFF file has its tag in bytes 0 to 3, a length in 4 to 7 and the form type in 8 to 11, so
    // 12 bytes are needed to tell WebP from other RIFF files such as WAV.
    if (content.size() >= 12 && content.startsWith("RIFF") && content.mid(8, 4) == "WEBP")
        return QStringLiteral(".webp");
    return {};
}

ReactionAssetFetcher::ReactionAssetFetcher(const ReactionApi &api, QString cache_dir, TrustedAssetHosts hosts)
    : m_api(api), m_cache_dir(std::move(cache_dir)), m_hosts(std::move(hosts)) {}

ReactionAssetFetcher::Target ReactionAssetFetcher::target_of(const Json &item, Kind kind) const {
    Target target;
    target.id = json_text(json_member(item, "id"));
    target.digest = json_text(json_member(item, "sha256")).toLower();
    // The digest becomes part of a file name: only hexadecimal text may.
    if (target.id.isEmpty() || target.digest.size() != 64 || !is_hex(target.digest))
        throw ValueError(INCOMPLETE);
    const QString prefix = kind == Kind::State ? QStringLiteral("state-") : QString();
    // A state item with id 42 gives "state-42-" and 16 hexadecimal digits. The name holds just 64
    // of the digest's 256 bits, so reuse() still compares the whole digest.
    target.stem = prefix + safe_file_id(target.id) + QChar('-') + target.digest.left(16);
    // This only decides which name reuse() tries first; a downloaded file gets its extension from
    // its bytes.
    target.webp = json_text(json_member(item, "file_path")).toLower().endsWith(QLatin1String(".webp"));
    return target;
}

std::optional<QString> ReactionAssetFetcher::reuse(const Json &item, Kind kind) const {
    return reuse(target_of(item, kind));
}

std::optional<QString> ReactionAssetFetcher::reuse(const Target &target) const {
    const QString expected = target.stem + (target.webp ? QStringLiteral(".webp") : QStringLiteral(".gif"));
    const QString other = target.stem + (target.webp ? QStringLiteral(".gif") : QStringLiteral(".webp"));
    const QDir dir(m_cache_dir);
    // Both extensions are tried because file_path may disagree with the content, and encrypted
    // names come before plain ones. A matching plain file is encrypted by store_asset(), which
    // also removes the plain copy.
    for (const QString &name :
         {expected + REACTION_CACHE_SUFFIX, other + REACTION_CACHE_SUFFIX, expected, other}) {
        const QFileInfo info(dir.filePath(name));
        if (info.isSymLink() || !info.isFile())
            continue;
        try {
            const QByteArray content = read_asset(info.absoluteFilePath());
            if (sha256_hex(content) != target.digest)
                continue;
            return name.endsWith(REACTION_CACHE_SUFFIX) ? info.absoluteFilePath()
                                                        : store_asset(info.absoluteFilePath(), content);
        } catch (const std::exception &) {
            // Unreadable or tampered: the next name, or a fresh download that replaces it.
        }
    }
    return std::nullopt;
}

Json ReactionAssetFetcher::download_grant(const QString &id, std::stop_token stop) const {
    const QString checked = asset_id(Json(ustr(id)));
    return m_api.get(QStringLiteral("/api/meme/reaction-download/") + checked, {}, 10, 0, std::move(stop));
}

QByteArray ReactionAssetFetcher::fetch_checked(const QString &url, int timeout, bool auth,
                                               const QString &digest, const std::stop_token &stop) const {
    const QByteArray content = m_api.fetch(url, timeout, auth, MAX_BYTES, stop);
    // The download is checked for its type before the digest, so an error page sent with status
    // 200 is reported as a wrong type and not as a checksum mismatch.
    if (animation_extension(content).isEmpty())
        throw ValueError(QStringLiteral("Reaction asset is not a GIF or WebP"));
    if (sha256_hex(content) != digest)
        throw ValueError(QStringLiteral("Reaction asset checksum mismatch"));
    return content;
}

QString ReactionAssetFetcher::cache(const Json &item, Kind kind, bool is_grant, std::stop_token stop) const {
    const Target target = target_of(item, kind);
    if (!QDir().mkpath(m_cache_dir))
        throw CacheIoError("Unable to create meme cache folder");
    // Comes before the server and token checks, so an item already in the cache is served without
    // a server or a login.
    if (auto cached = reuse(target))
        return *cached;
    if (m_api.base().isEmpty())
        throw ReactionHttpError(QStringLiteral("no server"));
    // The id goes into the server's paths; only an asset id may.
    const QString id = asset_id(Json(ustr(target.id)));
    const std::optional<QString> token = m_api.token();
    if (m_api.require_login() && !token)
        throw ValueError(QStringLiteral("请先登录"));

    QString direct = json_text(json_member(item, "download_url"));
    QString mirror = json_text(json_member(item, "cos_fallback_url"));
    // With a token, a reaction's URLs come from a fresh grant and replace those in the item. If
    // the grant request fails, the exception leaves the function here, before a download is tried.
    if (kind == Kind::Reaction && token && !is_grant) {
        const Json grant = download_grant(id, stop);
        direct = json_text(json_member(grant, "download_url"));
        mirror = json_text(json_member(grant, "cos_fallback_url"));
    }
    const QString fallback = m_api.base() +
                             (kind == Kind::Reaction ? QStringLiteral("/api/meme/reaction-assets/")
                                                     : QStringLiteral("/api/meme/assets/")) +
                             id;

    struct Attempt {
        QString url;
        int timeout;
        bool direct;
    };
    QList<Attempt> attempts;
    if (m_hosts.trusts_direct(direct)) {
        attempts << Attempt{direct, 10, true};
        // The mirror is used only behind a CDN URL it belongs to. With both accepted the order is
        // direct, mirror, server endpoint; with an untrusted direct URL the server endpoint is the
        // sole attempt.
        if (m_hosts.on_cdn(direct) && m_hosts.is_mirror_of(mirror, direct))
            attempts << Attempt{mirror, 30, false};
    }
    attempts << Attempt{fallback, 30, false};

    QByteArray content;
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        const Attempt &attempt = attempts[i];
        const bool last = i + 1 == attempts.size();
        // Only the server's own endpoint (always the last attempt) gets the session's headers.
        const bool auth = last;
        try {
            // The inner try renews an expired link, the outer one decides whether to go on. A bare
            // throw in the inner handler passes on the original error, and a failed grant or
            // second fetch reaches the same outer handlers, so the next URL is still tried.
            try {
                content = fetch_checked(attempt.url, attempt.timeout, auth, target.digest, stop);
            } catch (const ReactionHttpError &error) {
                if (!(attempt.direct && error.status() == 403 && token && is_signed_url(attempt.url)))
                    throw;
                // The signature ran out: one fresh grant, used only when it stays where the old one was.
                const QString renewed = json_text(json_member(download_grant(id, stop), "download_url"));
                if (https_network_location(renewed) != https_network_location(attempt.url) ||
                    asset_url_path(renewed).isEmpty())
                    throw;
                content = fetch_checked(renewed, 10, false, target.digest, stop);
            }
            break;
        } catch (const ReactionHttpError &) {
            // Failures of earlier attempts are dropped; the caller sees the one from the server
            // endpoint.
            if (last)
                throw;
        } catch (const ValueError &) {
            if (last)
                throw;
        }
    }

    // The loop ends normally only through the break after a checked download, so the content is a
    // GIF or WebP here and the extension is not empty.
    const QString plain = QDir(m_cache_dir).filePath(target.stem + animation_extension(content));
    return store_asset(plain, content);
}

} // namespace lintor

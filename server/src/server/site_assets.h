#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lintor::server {

// The website's own files under "/static/": the style sheet, the hand-off script and the icon.
// Pages load them instead of carrying inline styles or scripts, so that the Content-Security-Policy
// can allow nothing but the site's own resources.
class SiteAssets {
public:
    struct Asset {
        QByteArray content_type;
        QByteArray body;
    };

    static constexpr const char *STYLE_SHEET = "/static/site.css";
    static constexpr const char *HANDOFF_SCRIPT = "/static/handoff.js";
    static constexpr const char *ICON = "/static/icon.svg";

    // The asset served at `path`; absent for any other path.
    static std::optional<Asset> find(const QString &path);
};

} // namespace lintor::server

#pragma once

#include "common/json.h"

#include <QString>

namespace lintor {

// Path of the per-user data folder; the folder exists when the call returns. Throws ValueError
// ("无法创建数据目录：" + path) when it cannot be created.
QString user_data_dir();

// Absolute path of a packaged data file given by its relative, slash-separated path. The file
// need not exist.
QString asset_path(const QString &relative);

// The root that asset_path resolves against.
QString asset_root();

// The packaged "client_config.json" as an object; empty when missing, unreadable or not an object.
Json read_packaged_config();

QString default_api_url();

// A website kept apart from the API address (another host, or a port the derivation cannot
// know): the environment variable LINTOR_WEB_URL as written when set and not empty, else the
// packaged "web_url", trimmed, when it begins with "http://" or "https://". Empty when neither
// is set: the website is then derived from the API address.
QString configured_website_url(const Json &packaged = read_packaged_config());

// The update manifest set apart from the derived one: the environment variable LINTOR_UPDATE_URL
// as written when set and not empty, else the packaged "update_url", trimmed, when it begins with
// "http://" or "https://". Empty when neither is set: the manifest then lies in "/downloads/" of
// the website.
QString configured_update_url(const Json &packaged = read_packaged_config());

// The manifest this build reads: "latest-windows.json", "latest-macos.json" or "latest-linux.json".
QString update_manifest_name();

// The one network location (host, and port when not 443) under which the object store serves
// attachments, compared exactly with every grant's address: the environment variable
// LINTOR_ATTACHMENT_HOST when set and not empty, else the packaged "attachment_host", trimmed.
// Empty when neither is set: then no attachment address is trusted and pictures and files
// cannot travel.
QString configured_attachment_host(const Json &packaged = read_packaged_config());

// The two hosts reaction downloads may come from directly (anything else goes through the
// server's own asset endpoint): the asset CDN, LINTOR_ASSET_CDN_HOST or the packaged
// "asset_cdn_host", and the trusted object storage, LINTOR_OBJECT_STORAGE_HOST or the packaged
// "object_storage_host". Each is a network location, "host" or "host:port", compared with a
// download URL's exactly (lower-cased). The variable wins when set and not empty; a value that
// is not a bare network location (a scheme, a path, user information, white space) trusts
// nothing. Empty when unset.
QString configured_asset_cdn_host(const Json &packaged = read_packaged_config());
QString configured_object_storage_host(const Json &packaged = read_packaged_config());

// Service addresses and the instance id, read once at construction.
class ClientConfig {
public:
    ClientConfig();
    ClientConfig(QString api_url, QString instance_id);

    const QString &api_url() const { return m_api_url; }
    const QString &instance_id() const { return m_instance_id; }

    QString ws_url() const;
    // configured_website_url() when it was set at construction, else derived from api_url.
    QString website_url() const;
    // configured_update_url() when it was set at construction, else "downloads/" and the
    // manifest's name under website_url(); empty when there is no website to derive it from.
    QString update_url() const;

    // DISPLAY_NAME, plus " · " and the instance id when the id is not "default".
    QString window_title() const;
    // `title` named for this instance the same way, so two copies' windows can be told apart.
    QString instance_title(const QString &title) const;

private:
    QString m_api_url;
    QString m_instance_id;
    QString m_website_override; // empty: derived
    QString m_update_override;  // empty: derived
};

// The website's address derived from an API address.
// `path_suffix` is appended after the authority (it starts with "/"); empty result when the
// address has no host or a port that is not a number.
QString derive_service_url(const QString &api_url, const QString &path_suffix);

} // namespace lintor

#pragma once

#include "common/json.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lintor {

// One release as the update manifest describes it: the installer (the Windows installer, the
// macOS archive or the Debian package) with the size and SHA-256 it must have, and whether this
// client may keep running without it. Immutable; only from_payload makes a meaningful one (the
// default value exists so that it can travel in queued signals).
class UpdateRelease {
public:
    static constexpr int MAX_RELEASE_NOTES = 12;

    UpdateRelease() = default;

    // Reads a manifest object that came from `manifest_url`, checking in this order, the first
    // failure ending it with UpdateError:
    //  1. "version" (text, trimmed) must be a version (version_tuple);
    //  2. "download_url" (text, trimmed, not empty) is resolved against the manifest's address;
    //  3. the manifest's address must pass validate_update_url, and the download address too with
    //     the manifest's as origin;
    //  4. "cos_download_url" (text, trimmed; empty or missing: none) must pass
    //     validate_cos_update_url against `trusted_object_host`;
    //  5. "sha256" (text, trimmed, lower-cased) must be 64 hexadecimal digits: "更新包校验值无效";
    //  6. "size" (default 0) must be a whole number, or its decimal text: "更新包大小无效"; its range
    //     is the download's to judge (beyond qint64 it saturates, and fails there);
    //  7. "release_notes": the first 12 items of an array (anything else: none), each as its text;
    //  8. "minimum_supported_version": a value false in the JSON sense (missing, null, false, 0,
    //     "", [], {}) means none, otherwise its trimmed text must be a version when not empty;
    //  9. "mandatory" by JSON truthiness.
    // Any JSON value is accepted as input: a payload that is no object lacks every member.
    static UpdateRelease from_payload(const Json &payload, const QUrl &manifest_url,
                                      const QString &trusted_object_host);

    const QString &version() const { return m_version; }
    const QUrl &download_url() const { return m_download_url; }
    const QString &sha256() const { return m_sha256; }
    qint64 size() const { return m_size; }
    const QStringList &release_notes() const { return m_release_notes; }
    bool mandatory() const { return m_mandatory; }
    const std::optional<QString> &minimum_supported_version() const { return m_minimum_supported_version; }
    const std::optional<QUrl> &mirror_url() const { return m_mirror_url; }
    // The object-storage host the mirror was checked against, so the download checks it again
    // against the same value.
    const QString &trusted_object_host() const { return m_trusted_object_host; }

    // Whether `current` may not keep running: the mandatory flag, or `current` below the minimum
    // supported version. A `current` that is no version counts as below it.
    bool is_mandatory_for(const QString &current) const;

private:
    QString m_version;
    QUrl m_download_url;
    QString m_sha256;
    qint64 m_size = 0;
    QStringList m_release_notes;
    bool m_mandatory = false;
    std::optional<QString> m_minimum_supported_version;
    std::optional<QUrl> m_mirror_url;
    QString m_trusted_object_host;
};

} // namespace lintor

Q_DECLARE_METATYPE(lintor::UpdateRelease)

/*
 * Turns a parsed JSON manifest into an UpdateRelease, or throws UpdateError at the first member
 * that does not hold. from_payload fills one release from top to bottom and hands it out only
 * after the last check, so a caller never sees a half-read one. The helpers above it settle how
 * loosely typed JSON is read: which values count as true, which as a size, and what a member of
 * the wrong type becomes. is_mandatory_for later combines the stored flag and minimum version with
 * the version that is running.
 */
#include "updates/update_release.h"

#include "updates/update_error.h"
#include "updates/update_url.h"
#include "updates/update_version.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace lintor {
namespace {

// A note is one line of a message box; a manifest could hand over a novel.
constexpr qsizetype MAX_NOTE_CHARACTERS = 300;

// Being noreturn lets read_size end in a call to it without a return value after it.
[[noreturn]] void fail(const char *message) {
    throw UpdateError(QString::fromUtf8(message));
}

// The JSON type decides, not the meaning of a text: 0, 0.0 and "" are false, while "0" and "false"
// are texts with characters in them and so true.
bool json_truthy(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<qint64>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<quint64>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        return !value.get_ref<const std::string &>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        return !value.empty();
    }
    return false;
}

// A member that is not text comes back empty, so a caller that must tell a wrong type from an
// empty text has to look at the member itself, as from_payload does for the mirror.
QString string_member(const Json &payload, std::string_view key) {
    const Json &value = json_member(payload, key);
    return value.is_string() ? qstr(value.get<std::string>()).trimmed() : QString();
}

// Casting a double outside qint64's range is undefined behaviour. The bounds lie just inside the
// real limit of about 9.22e18, so 9.21e18 already becomes the maximum and the cast below sees only
// numbers that fit.
qint64 saturated(double number) {
    if (number >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (number <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(number);
}

// Whole numbers in any JSON form, and decimal text; a fraction, a bool, null or a structure is
// no size. Beyond qint64 saturates so the download's range check names it.
qint64 read_size(const Json &value) {
    // Tested before is_number_integer, which is true for unsigned values too; there a number above
    // the qint64 maximum would come out negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        return number > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                    : qint64(number);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 1024.0 passes and 1024.5 fails. Infinity equals its own floor, so it needs the isfinite
        // test.
        if (!std::isfinite(number) || std::floor(number) != number)
            fail("更新包大小无效");
        return saturated(number);
    }
    if (value.is_string()) {
        static const QRegularExpression decimal(
            QRegularExpression::anchoredPattern(QStringLiteral("[-+]?[0-9]+")));
        const QString text = qstr(value.get<std::string>()).trimmed();
        if (!decimal.match(text).hasMatch())
            fail("更新包大小无效");
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        // The pattern has already settled the form, so a failed conversion can only mean overflow,
        // and the sign tells which end to saturate to.
        if (ok)
            return number;
        return text.startsWith(QChar('-')) ? std::numeric_limits<qint64>::min()
                                           : std::numeric_limits<qint64>::max();
    }
    fail("更新包大小无效");
}

} // namespace

UpdateRelease UpdateRelease::from_payload(const Json &payload, const QUrl &manifest_url,
                                          const QString &trusted_object_host) {
    UpdateRelease release;
    release.m_trusted_object_host = trusted_object_host;

    const Json &version = json_member(payload, "version");
    // A version that is not text is judged by its JSON text, so version_tuple decides and not the
    // JSON type.
    release.m_version =
        (version.is_string() ? qstr(version.get<std::string>()) : json_text(version)).trimmed();
    // Called only for its exception; the release keeps the text, suffix included.
    version_tuple(release.m_version);

    const QString download_text = string_member(payload, "download_url");
    if (download_text.isEmpty())
        fail("更新地址无效");
    const QUrl reference(download_text, QUrl::StrictMode);
    if (!reference.isValid())
        fail("更新地址无效");
    // With a manifest at /updates/latest.json, "app.exe" becomes /updates/app.exe on the same
    // host. An absolute address replaces the manifest's whole, which is why the origin check below
    // is needed.
    release.m_download_url = manifest_url.resolved(reference);

    validate_update_url(manifest_url);
    validate_update_url(release.m_download_url, manifest_url);

    // A number or a list is refused here, because string_member would read it as empty and the
    // release would pass as one without a mirror.
    const Json &mirror = json_member(payload, "cos_download_url");
    if (!mirror.is_null() && !mirror.is_string())
        fail("更新地址无效");
    if (const QString mirror_text = string_member(payload, "cos_download_url"); !mirror_text.isEmpty()) {
        const QUrl mirror_url(mirror_text, QUrl::StrictMode);
        // QUrl treats a bad port as a parse error, so only its error text tells that case apart;
        // other invalid addresses get their message from the validator.
        if (!mirror_url.isValid() &&
            mirror_url.errorString().contains(QLatin1String("port"), Qt::CaseInsensitive))
            fail("COS 更新地址端口无效");
        validate_cos_update_url(mirror_url, trusted_object_host);
        release.m_mirror_url = mirror_url;
    }

    static const QRegularExpression digest(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    // Lower-cased before the match, so upper-case digits are accepted and the stored digest has
    // one form to compare with.
    release.m_sha256 = string_member(payload, "sha256").toLower();
    if (!digest.match(release.m_sha256).hasMatch())
        fail("更新包校验值无效");

    const Json &size = json_member(payload, "size");
    // An explicit null is not a missing size: it goes to read_size, which refuses it.
    const bool size_missing = !payload.is_object() || !payload.contains("size");
    release.m_size = size_missing ? 0 : read_size(size);

    if (const Json &notes = json_member(payload, "release_notes"); notes.is_array()) {
        for (const Json &note : notes) {
            if (release.m_release_notes.size() == MAX_RELEASE_NOTES)
                break;
            // Line breaks are control characters and drop out in shown_text, which keeps each note
            // on one line.
            release.m_release_notes << shown_text(json_text(note), MAX_NOTE_CHARACTERS);
        }
    }

    if (const Json &minimum = json_member(payload, "minimum_supported_version"); json_truthy(minimum)) {
        const QString text =
            (minimum.is_string() ? qstr(minimum.get<std::string>()) : json_text(minimum)).trimmed();
        // A text of blanks is true to json_truthy but empty once trimmed, and means no minimum
        // either.
        if (!text.isEmpty()) {
            version_tuple(text);
            release.m_minimum_supported_version = text;
        }
    }

    release.m_mandatory = json_truthy(json_member(payload, "mandatory"));
    return release;
}

bool UpdateRelease::is_mandatory_for(const QString &current) const {
    if (m_mandatory)
        return true;
    if (!m_minimum_supported_version)
        return false;
    try {
        // With a minimum of 2.0.0, 1.9.9 must update and 2.0.0 need not. from_payload has already
        // parsed the minimum, so an exception here comes from `current`.
        return is_newer_version(*m_minimum_supported_version, current);
    } catch (const UpdateError &) {
        return true;
    }
}

} // namespace lintor

/*
 * Works out where the client keeps its data, finds its assets and reaches its services. For
 * addresses, an environment variable comes before the packaged client_config.json, and the website
 * and update addresses are derived when neither source gives one. A missing or unusable packaged
 * value reads as empty text, which the next step takes as "not set". ClientConfig settles the API
 * address and the overrides when it is constructed and computes the other addresses from them on
 * each call.
 */
#include "common/client_config.h"

#include "common/constants.h"
#include "common/private_folder.h"
#include "common/value_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lintor {
namespace {

QString home_dir() {
    return QDir::homePath();
}

// Only "~" and "~/..." are expanded; "~name/..." and a "~" further inside the path stay as
// written.
QString expand_home(const QString &path) {
    if (path == QLatin1String("~"))
        return home_dir();
    if (path.startsWith(QLatin1String("~/")))
        return home_dir() + path.mid(1);
    return path;
}

// The pieces of an absolute address that the derivations need, split the way a URL parser
// splits "scheme://userinfo@host:port/path".
struct AddressParts {
    QString scheme;
    QString authority; // as written, user information and port included
    QString host;      // without brackets
    bool has_port = false;
    bool port_valid = true;
    int port = 0;
};

AddressParts split_address(const QString &address) {
    AddressParts parts;
    const qsizetype sep = address.indexOf(QLatin1String("://"));
    if (sep <= 0)
        return parts;
    parts.scheme = address.left(sep).toLower();
    const QString rest = address.mid(sep + 3);
    qsizetype end = rest.size();
    // The authority ends at whichever of the three comes first, so a "/" inside a query does not
    // stretch it.
    for (QChar stop : {QChar('/'), QChar('?'), QChar('#')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    parts.authority = rest.left(end);
    // Without an "@", lastIndexOf() returns -1 and mid(0) keeps the whole authority.
    QString host_port = parts.authority.mid(parts.authority.lastIndexOf(QChar('@')) + 1);
    QString port_text;
    // An IPv6 address has colons of its own, so the port is looked for only after the closing
    // bracket.
    if (host_port.startsWith(QChar('['))) {
        const qsizetype close = host_port.indexOf(QChar(']'));
        if (close < 0)
            return parts;
        parts.host = host_port.mid(1, close - 1);
        const QString after = host_port.mid(close + 1);
        if (after.startsWith(QChar(':')))
            port_text = after.mid(1);
    } else {
        const qsizetype colon = host_port.indexOf(QChar(':'));
        parts.host = colon < 0 ? host_port : host_port.left(colon);
        if (colon >= 0)
            port_text = host_port.mid(colon + 1);
    }
    parts.host = parts.host.toLower();
    // "h:" with nothing after the colon counts as having no port.
    if (!port_text.isEmpty()) {
        parts.has_port = true;
        bool ok = false;
        const int port = port_text.toInt(&ok);
        // toInt() would also accept a sign, as in "+80", which is no port in an address; hence the
        // separate check of each character.
        const bool digits_only =
            std::all_of(port_text.begin(), port_text.end(), [](QChar c) { return c.isDigit(); });
        parts.port_valid = ok && digits_only && port >= 0 && port <= 65535;
        parts.port = port;
    }
    return parts;
}

// A packaged text without an HTTP scheme counts as absent, so default_api_url() falls back to the
// local address.
QString packaged_address(const char *key) {
    const Json config = read_packaged_config();
    const Json &value = json_member(config, key);
    if (value.is_null())
        return {};
    const QString text = json_text(value).trimmed();
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        return text;
    return {};
}

// Every REST path is appended to the API address and starts with "/": an address written with
// a trailing slash would send "//api/...", which servers route to nothing. Only slashes after
// the authority go; "http://" alone stays as written.
QString without_trailing_slashes(QString address) {
    const qsizetype sep = address.indexOf(QLatin1String("://"));
    if (sep < 0)
        return address;
    const qsizetype authority_start = sep + 3;
    while (address.size() > authority_start && address.endsWith(QChar('/')))
        address.chop(1);
    return address;
}

} // namespace

// Not a plain getter: each call makes sure the folder exists and throws ValueError when that
// fails. A LINTOR_DATA_DIR is used as the folder itself, while the platform's own location gets
// APP_NAME appended.
QString user_data_dir() {
    QString path;
    const QString override_dir = qEnvironmentVariable("LINTOR_DATA_DIR");
    if (!override_dir.isEmpty()) {
        path = expand_home(override_dir);
    } else {
#if defined(Q_OS_WIN)
        QString root = qEnvironmentVariable("APPDATA");
        if (root.isEmpty())
            root = home_dir();
#elif defined(Q_OS_MACOS)
        const QString root = home_dir() + QStringLiteral("/Library/Application Support");
#else
        QString root = qEnvironmentVariable("XDG_DATA_HOME");
        if (root.isEmpty())
            root = home_dir() + QStringLiteral("/.local/share");
#endif
        path = root + QChar('/') + APP_NAME;
    }
    // Owner-only: the folder keeps the history, the pictures and the keys of two people.
    if (!make_private_folder(path))
        throw ValueError(QStringLiteral("无法创建数据目录：") + path);
    return path;
}

QString asset_root() {
    // applicationDirPath() needs the application object. Before it exists, or when no packaged
    // folder is found beside the program, the source tree's assets are used, so a call made too
    // early can give a different folder from a later one.
    if (QCoreApplication::instance()) {
        const QString packaged = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                 QStringLiteral("/../share/lintor/assets"));
        if (QFileInfo(packaged).isDir())
            return packaged;
    }
    return QStringLiteral(LINTOR_SOURCE_ASSET_DIR);
}

QString asset_path(const QString &relative) {
    return asset_root() + QChar('/') + relative;
}

// A file that is missing, unparsable or not an object at its top gives an empty object, so callers
// can look up keys without checking first. The file is read again on each call.
Json read_packaged_config() {
    QFile file(asset_path(QStringLiteral("client_config.json")));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    QByteArray bytes = file.readAll();
    // Some editors put a UTF-8 byte order mark in front; it is not part of the JSON and is cut off
    // before parsing.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    auto parsed = parse_json(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!parsed || !parsed->is_object())
        return Json::object();
    return *parsed;
}

// The variable wins even without an HTTP scheme, since only the packaged value is checked for one.
// Both lose their trailing slashes.
QString default_api_url() {
    const QString env = qEnvironmentVariable("LINTOR_API_URL");
    if (!env.isEmpty())
        return without_trailing_slashes(env);
    const QString packaged = packaged_address("api_url");
    return packaged.isEmpty() ? LOCAL_API_URL : without_trailing_slashes(packaged);
}

namespace {

// An address set apart from the derived one: the variable as written when set and not empty, else
// the packaged key, trimmed, when it begins with "http://" or "https://".
QString configured_address(const char *variable, const char *key, const Json &packaged) {
    const QString env = qEnvironmentVariable(variable);
    if (!env.isEmpty())
        return env;
    const Json &value = json_member(packaged, key);
    if (!value.is_string())
        return {};
    const QString text = json_text(value).trimmed();
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        return text;
    return {};
}

} // namespace

QString configured_website_url(const Json &packaged) {
    return configured_address("LINTOR_WEB_URL", "web_url", packaged);
}

QString configured_update_url(const Json &packaged) {
    return configured_address("LINTOR_UPDATE_URL", "update_url", packaged);
}

// Chosen when the program is built, so each platform's client asks for its own manifest.
QString update_manifest_name() {
#if defined(Q_OS_WIN)
    return QStringLiteral("latest-windows.json");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("latest-macos.json");
#else
    return QStringLiteral("latest-linux.json");
#endif
}

QString configured_attachment_host(const Json &packaged) {
    // Trimmed before the test, so a variable of blanks counts as unset and the packaged host is
    // used.
    const QString env = qEnvironmentVariable("LINTOR_ATTACHMENT_HOST").trimmed();
    if (!env.isEmpty())
        return env;
    const Json &value = json_member(packaged, "attachment_host");
    return value.is_string() ? json_text(value).trimmed() : QString();
}

namespace {

// A network location as a download URL carries it: a host name or address with an optional port,
// nothing that could make the comparison mean something else.
QString trusted_host_setting(const char *variable, const char *key, const Json &packaged) {
    QString text = qEnvironmentVariable(variable).trimmed();
    if (text.isEmpty()) {
        const Json &value = json_member(packaged, key);
        text = value.is_string() ? json_text(value).trimmed() : QString();
    }
    if (text.isEmpty())
        return {};
    // This list leaves out "@", "/", "?" and "#", so the text can hold neither user information
    // nor a path, and the split below sees all of it as host and port.
    for (QChar c : text) {
        const bool allowed = (c >= QChar('a') && c <= QChar('z')) || (c >= QChar('A') && c <= QChar('Z')) ||
                             (c >= QChar('0') && c <= QChar('9')) || c == QChar('.') || c == QChar('-') ||
                             c == QChar(':') || c == QChar('[') || c == QChar(']');
        if (!allowed)
            return {};
    }
    // The scheme is added only because split_address() needs one. "H:8443" passes and is returned
    // as "h:8443"; "h:0" and "h:70000" are refused.
    const AddressParts parts = split_address(QStringLiteral("https://") + text);
    if (parts.host.isEmpty() || !parts.port_valid || (parts.has_port && parts.port == 0))
        return {};
    return text.toLower();
}

} // namespace

QString configured_asset_cdn_host(const Json &packaged) {
    return trusted_host_setting("LINTOR_ASSET_CDN_HOST", "asset_cdn_host", packaged);
}

QString configured_object_storage_host(const Json &packaged) {
    return trusted_host_setting("LINTOR_OBJECT_STORAGE_HOST", "object_storage_host", packaged);
}

// Keeps the scheme and host of the API address but drops its path. An address without a host or
// with an invalid port gives an empty text, which callers must expect.
QString derive_service_url(const QString &api_url, const QString &path_suffix) {
    const AddressParts parts = split_address(api_url);
    if (parts.host.isEmpty() || !parts.port_valid)
        return {};
    if (!parts.has_port || parts.port == 443 || parts.port == 80)
        return parts.scheme + QStringLiteral("://") + parts.authority + path_suffix;
    // On another port the website is expected at WEBSITE_PORT of the same host, and user
    // information is left out. `host` has lost its brackets, so an IPv6 address such as "::1"
    // needs them back before a port can follow.
    const QString host = parts.host.contains(QChar(':')) ? QChar('[') + parts.host + QChar(']') : parts.host;
    return parts.scheme + QStringLiteral("://") + host + QChar(':') + QString::number(WEBSITE_PORT) +
           path_suffix;
}

ClientConfig::ClientConfig()
    : m_api_url(default_api_url()), m_instance_id(qEnvironmentVariableIsSet("LINTOR_INSTANCE_ID")
                                                      ? qEnvironmentVariable("LINTOR_INSTANCE_ID")
                                                      : QStringLiteral("default")),
      m_website_override(configured_website_url()), m_update_override(configured_update_url()) {}

// Leaves both overrides empty, so the website and update addresses follow from `api_url` alone.
// The address is stored as given, trailing slashes included.
ClientConfig::ClientConfig(QString api_url, QString instance_id)
    : m_api_url(std::move(api_url)), m_instance_id(std::move(instance_id)) {}

QString ClientConfig::ws_url() const {
    const QString scheme =
        m_api_url.startsWith(QLatin1String("https://")) ? QStringLiteral("wss://") : QStringLiteral("ws://");
    const qsizetype sep = m_api_url.indexOf(QLatin1String("://"));
    QString rest = sep < 0 ? m_api_url : m_api_url.mid(sep + 3);
    while (rest.endsWith(QChar('/')))
        rest.chop(1);
    return scheme + rest + QStringLiteral("/ws");
}

QString ClientConfig::website_url() const {
    if (!m_website_override.isEmpty())
        return m_website_override;
    return derive_service_url(m_api_url, QStringLiteral("/"));
}

// Builds on website_url(), so overriding the website moves the update address too, unless that has
// an override of its own. Without a website address there is no update address either.
QString ClientConfig::update_url() const {
    if (!m_update_override.isEmpty())
        return m_update_override;
    QString website = website_url();
    if (website.isEmpty())
        return {};
    if (!website.endsWith(QChar('/')))
        website += QChar('/');
    return website + QStringLiteral("downloads/") + update_manifest_name();
}

QString ClientConfig::window_title() const {
    return instance_title(DISPLAY_NAME);
}

// Marks the windows of clients running side by side: instance "b" turns title "T" into "T · b",
// while the default instance keeps it plain.
QString ClientConfig::instance_title(const QString &title) const {
    if (m_instance_id == QLatin1String("default"))
        return title;
    return title + QStringLiteral(" · ") + m_instance_id;
}

} // namespace lintor

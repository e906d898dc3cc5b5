#include "net/ca_bundle.h"

#include "common/client_config.h"
#include "common/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

namespace lintor {
namespace {

QByteArray read_file(const QString &path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString expand_home(const QString &path) {
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// libcurl knows the bundle its build was configured with; the fallbacks cover builds that rely
// on a CA path or on the TLS library's defaults instead.
QString system_bundle_path() {
    QString path;
    if (CURL *handle = curl_easy_init()) {
        char *compiled_in = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &compiled_in) == CURLE_OK && compiled_in)
            path = QString::fromLocal8Bit(compiled_in);
        curl_easy_cleanup(handle);
    }
    if (!path.isEmpty() && QFileInfo::exists(path))
        return path;
    for (const char *candidate : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                  "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
        if (QFileInfo::exists(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    }
    return {};
}

} // namespace

QString extra_ca_bundle_path() {
    const QString from_environment = qEnvironmentVariable("LINTOR_CA_BUNDLE");
    if (!from_environment.isEmpty())
        return expand_home(from_environment);
    const Json config = read_packaged_config();
    const Json &packaged = json_member(config, "ca_bundle");
    if (!packaged.is_string())
        return {};
    const QString path = expand_home(qstr(packaged.get<std::string>()).trimmed());
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir(asset_root()).filePath(path);
}

QByteArray read_extra_ca_bundle() {
    return read_file(extra_ca_bundle_path());
}

QByteArray read_system_ca_bundle() {
    return read_file(system_bundle_path());
}

} // namespace lintor

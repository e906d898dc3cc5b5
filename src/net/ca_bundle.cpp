#include "net/ca_bundle.h"

#include "common/client_config.h"
#include "common/json.h"
#include "common/value_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>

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
    // Only the current user's home is expanded: "~/ca.pem" keeps its slash after the cut, while
    // "~name/ca.pem" stays unchanged.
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
    // The build's path may not exist on this machine; then the first existing candidate is taken.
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

QByteArray load_extra_ca_bundle() {
    // The system's whole bundle is about 200 KiB; anything far beyond is not a CA bundle, and a
    // device file such as /dev/zero would never end.
    constexpr qint64 MAX_BUNDLE_BYTES = 4 * 1024 * 1024;
    const QString path = extra_ca_bundle_path();
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists())
        throw ValueError(QStringLiteral("额外证书文件不存在：") + path);
    if (!info.isFile())
        throw ValueError(QStringLiteral("额外证书文件不是普通文件：") + path);
    if (info.size() > MAX_BUNDLE_BYTES)
        throw ValueError(QStringLiteral("额外证书文件过大（超过 4 MiB）：") + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ValueError(QStringLiteral("无法读取额外证书文件：") + path);
    const QByteArray pem = file.read(MAX_BUNDLE_BYTES + 1);
    if (pem.size() > MAX_BUNDLE_BYTES)
        throw ValueError(QStringLiteral("额外证书文件过大（超过 4 MiB）：") + path);
    // Both TLS stacks skip a block they cannot parse without a word, so every block is counted.
    const qsizetype blocks = pem.count("-----BEGIN CERTIFICATE-----");
    const qsizetype parsed = QSslCertificate::fromData(pem, QSsl::Pem).size();
    if (parsed == 0)
        throw ValueError(QStringLiteral("额外证书文件中没有可用的证书：") + path);
    if (parsed < blocks)
        throw ValueError(QStringLiteral("额外证书文件中有无法读取的证书：") + path);
    return pem;
}

QByteArray read_extra_ca_bundle() {
    try {
        return load_extra_ca_bundle();
    } catch (const ValueError &) {
        return {};
    }
}

QByteArray read_system_ca_bundle() {
    return read_file(system_bundle_path());
}

} // namespace lintor

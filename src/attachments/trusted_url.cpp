#include "attachments/trusted_url.h"

#include "attachments/attachment_texts.h"
#include "net/api_error.h"

#include <QUrl>

namespace lintor {
namespace {

[[noreturn]] void refuse() {
    throw ApiError(attachment_texts::STORAGE_ADDRESS_INVALID);
}

// The authority exactly as written between "//" and the path: what the server named, before any
// normalisation could make two different texts look alike.
QString written_authority(const QString &url) {
    const qsizetype start = url.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    const qsizetype from = start + 3;
    qsizetype end = from;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
           url[end] != QLatin1Char('#'))
        ++end;
    return url.mid(from, end - from);
}

} // namespace

QString trusted_url(const QString &url, const QString &storage_host) {
    if (storage_host.isEmpty() || url.size() > 4096)
        refuse();
    for (QChar c : url) {
        // Control characters, spaces and backslashes have no place in a grant; libcurl and QUrl
        // would each read them their own way.
        if (c.unicode() <= 32 || c.unicode() == 127 || c == QLatin1Char('\\'))
            refuse();
    }
    if (!url.startsWith(QLatin1String("https://")))
        refuse();
    const QString authority = written_authority(url);
    if (authority != storage_host || authority.contains(QLatin1Char('@')))
        refuse();
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || !parsed.userName().isEmpty() ||
        !parsed.password().isEmpty())
        refuse();
    const QString path = parsed.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1String("/attachments/")))
        refuse();
    // No step back out of the folder, written plainly or percent-encoded.
    const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
    if (decoded.contains(QLatin1String("/../")) || decoded.endsWith(QLatin1String("/..")) ||
        decoded.contains(QLatin1String("/./")) || decoded.contains(QLatin1String("//")))
        refuse();
    return url;
}

} // namespace lintor

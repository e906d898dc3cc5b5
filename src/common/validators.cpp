/*
 * Checks text against patterns that list the allowed characters. The two asset functions return
 * the text unchanged or throw, cache_account replaces an unsuitable name instead of refusing it,
 * and is_web_url only answers yes or no.
 */
#include "common/validators.h"

#include "common/value_error.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

namespace lintor {

QString asset_id(const Json &value) {
    // \z matches only at the very end, whereas $ would also accept a trailing newline.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{1,64}\\z"));
    if (value.is_string()) {
        const QString text = qstr(value.get<std::string>());
        if (pattern.match(text).hasMatch())
            return text;
    }
    throw ValueError(QStringLiteral("附件 ID 无效"));
}

QString asset_download_path(const Json &value, const QString &kind) {
    // Built on each call because it depends on `kind`, which is escaped to match literally. With
    // "files", /api/files/ab_1 passes and /api/files/ab/1 does not.
    const QRegularExpression pattern(QStringLiteral("\\A/api/") + QRegularExpression::escape(kind) +
                                     QStringLiteral("/[A-Za-z0-9_-]{1,64}\\z"));
    if (value.is_string()) {
        const QString text = qstr(value.get<std::string>());
        if (pattern.match(text).hasMatch())
            return text;
    }
    throw ValueError(QStringLiteral("附件下载地址无效"));
}

QString cache_account(const QString &value) {
    static const QRegularExpression allowed(QStringLiteral("\\A[A-Za-z0-9@._+-]{1,255}\\z"));
    static const QRegularExpression device(QStringLiteral("\\A(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])\\z"));
    // Windows reserves device names whatever extension follows, so "con.txt" is compared as "CON".
    const QString stem = value.section(QChar('.'), 0, 0).toUpper();
    const bool safe = allowed.match(value).hasMatch() && value != QLatin1String(".") &&
                      value != QLatin1String("..") && !device.match(stem).hasMatch() &&
                      !value.endsWith(QChar('.'));
    if (safe)
        return value;
    // The same account gives the same digest and so the same folder each time; an empty name ends
    // up here too.
    const QByteArray digest = QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("account-") + QString::fromLatin1(digest.left(24));
}

bool is_web_url(const QString &value) {
    for (QChar c : value) {
        if (c.unicode() < 32)
            return false;
    }
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace lintor

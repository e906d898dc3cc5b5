/*
 * Picks values out of activation links by plain string search on the query, without parsing the
 * link as a URL. activation_instance builds on the other two functions: prefix check first, then
 * lookup, then a strict character check.
 */
#include "app/activation_link.h"

#include <QRegularExpression>
#include <QUrl>

namespace lintor {

bool is_activation_link(const QString &payload) {
    return payload.startsWith(QLatin1String("kezu://"));
}

QString activation_query_value(const QString &link, const QString &key) {
    const qsizetype question = link.indexOf(QChar('?'));
    if (question < 0)
        return {};
    QString query = link.mid(question + 1);
    const qsizetype fragment = query.indexOf(QChar('#'));
    if (fragment >= 0)
        query.truncate(fragment);
    // Form decoding, as browsers and the website write these links: "+" is a blank.
    for (const QString &pair : query.split(QChar('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QChar('='));
        const QString name = pair.left(equals < 0 ? pair.size() : equals);
        const auto decode = [](QString text) {
            text.replace(QChar('+'), QChar(' '));
            // Blanks are restored before percent-decoding, so an encoded plus survives: "a+b%2Bc"
            // becomes "a b+c".
            return QUrl::fromPercentEncoding(text.toUtf8());
        };
        if (decode(name) != key)
            continue;
        // The first match decides even when it is blank; a later pair with the same key is not
        // looked at.
        return equals < 0 ? QString() : decode(pair.mid(equals + 1)).trimmed();
    }
    return {};
}

std::optional<QString> activation_instance(const QString &payload) {
    if (!is_activation_link(payload))
        return std::nullopt;
    // At least one character is required, so a missing or blank instance fails here too.
    static const QRegularExpression allowed(QStringLiteral("\\A[A-Za-z0-9_-]{1,32}\\z"));
    const QString instance = activation_query_value(payload, QStringLiteral("instance"));
    if (!allowed.match(instance).hasMatch())
        return std::nullopt;
    return instance;
}

} // namespace lintor

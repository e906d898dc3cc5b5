/*
 * Reads headers, tokens, cookies and bodies out of a request, with header() as the common base for
 * the bearer token, the cookies and the upgrade test.
 */
#include "server/request_util.h"

#include <QList>

namespace lintor::server {

QByteArray RequestUtil::header(const QHttpServerRequest &request, const QByteArray &name) {
    // The first match wins when a header is repeated.
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString RequestUtil::bearer_token(const QHttpServerRequest &request) {
    const QByteArray value = header(request, "Authorization").trimmed();
    // "Bearer " has seven characters, so a value of that size or less holds no token.
    if (value.size() <= 7 || value.left(7).compare("Bearer ", Qt::CaseInsensitive) != 0)
        return {};
    return QString::fromUtf8(value.mid(7).trimmed());
}

std::optional<Json> RequestUtil::json_body(const QHttpServerRequest &request) {
    const QByteArray body = request.body();
    if (body.trimmed().isEmpty())
        return std::nullopt;
    std::optional<Json> value = parse_json(std::string_view(body.constData(), size_t(body.size())));
    // Broken JSON and valid JSON of another kind give the same null value.
    if (!value || !value->is_object())
        return Json();
    return value;
}

QUrlQuery RequestUtil::form(const QHttpServerRequest &request) {
    // "+" stands for a blank in form bodies; QUrlQuery leaves it alone.
    QByteArray body = request.body();
    // Must come before the decoding: a real plus sign arrives as "%2B" and is kept.
    body.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(body));
}

QString RequestUtil::cookie(const QHttpServerRequest &request, const QByteArray &name) {
    for (const QByteArray &part : header(request, "Cookie").split(';')) {
        const QByteArray item = part.trimmed();
        // Splits at the first "=", so the value may contain more of them.
        const qsizetype equals = item.indexOf('=');
        if (equals > 0 && item.left(equals) == name)
            return QString::fromUtf8(item.mid(equals + 1));
    }
    return {};
}

bool RequestUtil::is_websocket_upgrade(const QHttpServerRequest &request) {
    return header(request, "Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

} // namespace lintor::server

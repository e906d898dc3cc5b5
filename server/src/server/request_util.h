#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QHttpServerRequest>
#include <QString>
#include <QUrlQuery>

namespace lintor::server {

// Small readers over QHttpServerRequest shared by the API and the website.
class RequestUtil {
public:
    // The header's value, names compared without regard to case.
    static QByteArray header(const QHttpServerRequest &request, const QByteArray &name);
    // The token of "Authorization: Bearer TOKEN"; empty when absent.
    static QString bearer_token(const QHttpServerRequest &request);
    // The request's body as a JSON object; absent for an empty body, null when it is no object.
    static std::optional<Json> json_body(const QHttpServerRequest &request);
    // Fields of an "application/x-www-form-urlencoded" body.
    static QUrlQuery form(const QHttpServerRequest &request);
    static QString cookie(const QHttpServerRequest &request, const QByteArray &name);
    static bool is_websocket_upgrade(const QHttpServerRequest &request);
};

} // namespace lintor::server

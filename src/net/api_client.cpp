/*
 * Turns the program's REST calls into HttpPool requests, and their outcomes into JSON, bytes or
 * exceptions. The named JSON calls choose method, path and body and go through request(), which
 * adds query and headers and then sorts the response by size, delivery, status and JSON parsing,
 * in that order. Image and file downloads share download(), which validates the path before
 * sending and checks the digest before returning bytes. The calls share the API address and the
 * pool, so close() affects all of them.
 */
#include "net/api_client.h"

#include "common/client_config.h"
#include "common/constants.h"
#include "common/protocol.h"
#include "common/validators.h"
#include "common/vocabulary.h"
#include "net/api_error.h"
#include "net/ca_bundle.h"
#include "net/http_pool.h"
#include "net/invalid_response_error.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace lintor {
namespace {

// Stands in wherever an error answer holds no usable text, and when a header is refused before
// sending.
const QString REQUEST_FAILED = QStringLiteral("请求失败");
// Thrown before any request is made, when a code or state name may not go into a path.
const QString UNSUPPORTED_STATE = QStringLiteral("不支持的状态");
// As the attachment transfers word them: the older downloads fail like the newer ones.
const QString ATTACHMENT_TOO_LARGE = QStringLiteral("附件超出大小限制");
const QString ATTACHMENT_CHECK_FAILED = QStringLiteral("附件校验失败，请重试");

// A header is one line on the wire: a name or value that could end it early would let the
// value (a token from an activation link, say) write headers of its own.
bool is_header_safe(const QString &text, bool name) {
    // Only a name must have characters; an empty value passes.
    if (name && text.isEmpty())
        return false;
    for (QChar c : text) {
        // Covers carriage return and line feed, which end a header line, and every other ASCII
        // control character, tab included.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
        // A colon ends the name on the wire, so one inside it would shift the rest into the value.
        if (name && (c == QChar(':') || c == QChar(' ')))
            return false;
    }
    return true;
}

// FastAPI-style servers answer validation failures with a list of {"msg": ...} entries.
QString detail_text(const Json &detail) {
    // An entry whose "msg" is not a string is shown whole, so some hint of the failure still
    // reaches the user.
    auto entry_text = [](const Json &entry) {
        const Json &msg = json_member(entry, "msg");
        return msg.is_string() ? json_text(msg) : json_text(entry);
    };
    QString text;
    if (detail.is_array()) {
        // Several failures become one line: entries with the messages "a" and "b" read "a；b".
        QStringList parts;
        for (const Json &entry : detail)
            parts << entry_text(entry);
        text = parts.join(QStringLiteral("；"));
    } else if (detail.is_object()) {
        text = entry_text(detail);
    } else {
        text = json_text(detail);
    }
    // Trimming serves only the blank test; the text itself is returned with its spaces.
    return text.trimmed().isEmpty() ? REQUEST_FAILED : text;
}

// JSON with a "detail" member gives that member's text. Other JSON gives the general message, so
// raw JSON is not shown for it, and a body that is not JSON is shown as it stands unless blank.
QString error_message(const QByteArray &body) {
    const std::optional<Json> parsed = parse_json(std::string_view(body.constData(), size_t(body.size())));
    if (parsed) {
        if (!parsed->is_object() || !parsed->contains("detail"))
            return REQUEST_FAILED;
        return detail_text((*parsed)["detail"]);
    }
    const QString text = QString::fromUtf8(body);
    return text.trimmed().isEmpty() ? REQUEST_FAILED : text;
}

// Keys and values are escaped separately, so a "&" or "=" inside them cannot be taken for a
// separator: key "q" with value "1&2" becomes "q=1%262".
QByteArray encode_query(const QList<QPair<QString, QString>> &query) {
    QByteArray encoded;
    for (const auto &[key, value] : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

// Default headers first; a caller's header of the same name takes the default's place.
QList<QPair<QByteArray, QByteArray>> build_headers(const QString &token,
                                                   const QList<QPair<QString, QString>> &defaults,
                                                   const QList<QPair<QString, QString>> &extra) {
    QList<QPair<QString, QString>> merged;
    merged << qMakePair(QStringLiteral("X-Client-Version"), CLIENT_VERSION);
    // An empty token leaves the header out instead of sending a bare "Bearer ".
    if (!token.isEmpty())
        merged << qMakePair(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    merged << defaults;
    for (const auto &header : extra) {
        // This also removes an earlier entry of `extra` with the same name, so the last one wins.
        // A caller's "authorization" replaces the one made from the token.
        merged.removeIf([&](const QPair<QString, QString> &existing) {
            return existing.first.compare(header.first, Qt::CaseInsensitive) == 0;
        });
        merged << header;
    }
    QList<QPair<QByteArray, QByteArray>> headers;
    // Checked after merging, so the token, the defaults and the caller's headers all pass the same
    // test. One bad entry fails the call before anything is sent.
    for (const auto &[name, value] : merged) {
        if (!is_header_safe(name, true) || !is_header_safe(value, false))
            throw ApiError(REQUEST_FAILED);
        headers << qMakePair(name.toUtf8(), value.toUtf8());
    }
    return headers;
}

// The state names the status-animation catalogue knows, and the status codes a "status_"
// prefix may carry; nothing else may become part of the request path.
bool is_supported_state(const QString &state) {
    if (state == QLatin1String("idle") || state == QLatin1String("typing"))
        return true;
    // The prefix is optional: a bare status code passes as well.
    const QString code =
        state.startsWith(QLatin1String("status_")) ? state.mid(int(qstrlen("status_"))) : state;
    const std::optional<QString> normalized = normalize_status(code);
    // The caller puts the state into the path as given, so a spelling that normalize_status would
    // alter is refused instead of corrected.
    return normalized && *normalized == code;
}

} // namespace

// The bundle is loaded before the pool exists, so a ValueError from it leaves no half-built
// client.
ApiClient::ApiClient(const ClientConfig &config) : ApiClient(config.api_url(), load_extra_ca_bundle()) {}

ApiClient::ApiClient(QString api_url, QByteArray extra_ca_pem)
    : m_api_url(std::move(api_url)), m_pool(std::make_unique<HttpPool>(std::move(extra_ca_pem))) {}

// Defined here because destroying the unique_ptr needs the complete HttpPool, which the header
// only declares.
ApiClient::~ApiClient() = default;

Json ApiClient::request(const QString &method, const QString &path, const QString &token,
                        const RequestOptions &options) const {
    HttpRequest http;
    http.method = method.toUpper().toLatin1();
    http.url = (m_api_url + path).toUtf8();
    // A path may already carry a query: "/a?x=1" is continued with "&", "/a" with "?".
    if (!options.query.isEmpty())
        http.url += (path.contains(QChar('?')) ? '&' : '?') + encode_query(options.query);
    QList<QPair<QString, QString>> defaults;
    // With both set, `json` wins and `body` is ignored. The Content-Type is only a default, so
    // options.headers can still replace it.
    if (options.json) {
        http.body = QByteArray::fromStdString(dump_json(*options.json));
        defaults << qMakePair(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    } else if (options.body) {
        http.body = *options.body;
    }
    http.headers = build_headers(token, defaults, options.headers);
    http.timeout_seconds = options.timeout_seconds;
    http.max_body_bytes = options.max_answer_bytes;
    http.stop = options.stop;

    const HttpResponse response = m_pool->perform(http);
    // The server answered, but with more than any answer of this call can be: not read to its
    // end, and never shown.
    if (response.too_large) {
        // The status still picks the kind of failure: an oversized 500 is an ApiError, an
        // oversized 200 an InvalidResponseError.
        if (response.status >= 400)
            throw ApiError(REQUEST_FAILED, response.status);
        throw InvalidResponseError(response.status);
    }
    // Tested after too_large, so an oversized answer is never reported as a lost connection.
    if (!response.received)
        throw ApiError(QStringLiteral("无法连接服务器：") + response.transport_error);
    // A status below 400, a redirect included, goes on to the JSON parser, so a "moved" page in
    // HTML ends as an InvalidResponseError.
    if (response.status >= 400)
        throw ApiError(error_message(response.body), response.status);
    const std::optional<Json> parsed =
        parse_json(std::string_view(response.body.constData(), size_t(response.body.size())));
    if (!parsed)
        throw InvalidResponseError(response.status);
    return *parsed;
}

void ApiClient::close() {
    m_pool->close();
}

Json ApiClient::me(const QString &token) const {
    return request(QStringLiteral("GET"), QStringLiteral("/api/me"), token);
}

Json ApiClient::set_status(const QString &token, const QString &code) const {
    if (code.isEmpty())
        return request(QStringLiteral("DELETE"), QStringLiteral("/api/me/status"), token);
    RequestOptions options;
    // The double braces make an object with one member; a single pair would make an array of two
    // strings.
    options.json = Json{{"status_code", ustr(code)}};
    return request(QStringLiteral("PUT"), QStringLiteral("/api/me/status"), token, options);
}

Json ApiClient::state_animation_configuration(const QString &token) const {
    return request(QStringLiteral("GET"), QStringLiteral("/api/me/state-gifs"), token);
}

Json ApiClient::save_custom_status(const QString &token, const QString &label, const QString &reaction_id,
                                   const QString &code, bool activate) const {
    RequestOptions options;
    options.json = Json{{"label", ustr(label)}, {REACTION_ID_KEY, ustr(reaction_id)}, {"activate", activate}};
    // Creating needs no code check, since nothing from the caller enters the path.
    if (code.isEmpty())
        return request(QStringLiteral("POST"), QStringLiteral("/api/me/state-gifs/custom"), token, options);
    // The code becomes part of the path unescaped, so it must have the custom form first; a
    // built-in status code is refused here.
    if (!is_custom_status(code))
        throw ApiError(UNSUPPORTED_STATE);
    return request(QStringLiteral("PUT"), QStringLiteral("/api/me/state-gifs/custom/") + code, token,
                   options);
}

Json ApiClient::delete_custom_status(const QString &token, const QString &code) const {
    // Checked for the same reason as in save_custom_status: the code is appended to the path as it
    // is.
    if (!is_custom_status(code))
        throw ApiError(UNSUPPORTED_STATE);
    return request(QStringLiteral("DELETE"), QStringLiteral("/api/me/state-gifs/custom/") + code, token);
}

Json ApiClient::set_state_animation(const QString &token, const QString &state,
                                    const std::optional<QString> &reaction_id, bool activate) const {
    // Comes before the choice between DELETE and PUT, because both use the path built from
    // `state`.
    if (!is_supported_state(state))
        throw ApiError(UNSUPPORTED_STATE);
    const QString path = QStringLiteral("/api/me/state-gifs/") + state;
    // A reset sends no body, so `activate` has no effect on it.
    if (!reaction_id || reaction_id->isEmpty())
        return request(QStringLiteral("DELETE"), path, token);
    RequestOptions options;
    options.json = Json{{REACTION_ID_KEY, ustr(*reaction_id)}, {"activate", activate}};
    return request(QStringLiteral("PUT"), path, token, options);
}

QByteArray ApiClient::download_image(const QString &token, const QString &path) const {
    return download(token, path, true);
}

QByteArray ApiClient::download_file(const QString &token, const QString &path) const {
    return download(token, path, false);
}

// Goes to the pool directly because request() would parse the body as JSON. `image` selects the
// accepted path kind, the timeout and the wording of the failures.
QByteArray ApiClient::download(const QString &token, const QString &path, bool image) const {
    // Throws ValueError for a path of the wrong form or kind, before the token is sent anywhere.
    const QString checked =
        asset_download_path(Json(ustr(path)), image ? QStringLiteral("images") : QStringLiteral("files"));
    HttpRequest http;
    http.url = (m_api_url + checked).toUtf8();
    http.headers = build_headers(token, {}, {});
    http.timeout_seconds = image ? 15 : 30;
    http.max_body_bytes = MAX_BYTES;
    const HttpResponse response = m_pool->perform(http);
    const bool success = response.status >= 200 && response.status < 300;
    // Only an oversized success is reported as too large. An oversized 404 page falls through and
    // still reads as expired.
    if (response.too_large && success)
        throw ApiError(ATTACHMENT_TOO_LARGE);
    // Excluding too_large lets an oversized error answer reach the status checks below instead of
    // passing for a connection failure.
    if (!response.received && !response.too_large)
        throw ApiError(image ? QStringLiteral("图片下载连接失败，请稍后重试")
                             : QStringLiteral("文件下载连接失败，请稍后重试"));
    // Kept apart from the general failure because trying again will not bring the attachment back.
    if (response.status == 404 || response.status == 410)
        throw ApiError(image ? QStringLiteral("图片已过期或不存在，无法下载")
                             : QStringLiteral("文件已过期或不存在，无法下载"),
                       response.status);
    // Redirects are not followed, so a 3xx carries the server's "moved" page, not the file:
    // only a success is the attachment.
    if (!success)
        throw ApiError(image ? QStringLiteral("图片暂时无法下载，请稍后重试")
                             : QStringLiteral("文件暂时无法下载，请稍后重试"),
                       response.status);
    // These answers carry no grant, so the answer itself names the digest; without one the bytes
    // cannot be told from a cut or altered copy and are not kept.
    static const QRegularExpression hex64(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    const QString digest = QString::fromLatin1(HttpPool::header(response, DIGEST_HEADER));
    // The form is tested first, so a malformed digest fails without hashing the body. toHex()
    // writes lower case, which is why an upper-case digest is refused by the pattern.
    if (!hex64.match(digest).hasMatch() ||
        QCryptographicHash::hash(response.body, QCryptographicHash::Sha256).toHex() != digest.toLatin1())
        throw ApiError(ATTACHMENT_CHECK_FAILED);
    return response.body;
}

} // namespace lintor

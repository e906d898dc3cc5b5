/*
 * Sends the reaction requests through one HTTP pool and turns each outcome into a JSON object, raw
 * bytes or an exception. A GET copies the token, the generation and the stored catalogue answer
 * under the lock and does its network work without it, so a slow server does not hold up a token
 * change. The generation is compared again before an answer is stored, which keeps an answer begun
 * under an old token out of the emptied store. POSTs and asset downloads leave that store alone.
 */
#include "reactions/reaction_api.h"

#include "common/constants.h"
#include "common/value_error.h"
#include "reactions/reaction_http_error.h"

#include <QUrl>

#include <algorithm>

namespace lintor {
namespace {

const QString LOGIN_FIRST = QStringLiteral("请先登录");
const QString NOT_AN_OBJECT = QStringLiteral("Meme API response must be an object");

// The catalogue paths whose answers are kept with their entity tags.
bool keeps_entity_tag(const QString &path) {
    return path == QLatin1String("/api/meme/memes") || path == QLatin1String("/api/meme/state-index") ||
           path == QLatin1String("/api/meme/reaction-manifest");
}

// Keys and values are encoded separately, so a separator inside one cannot split the query: the
// key q with the value "a&b c" becomes q=a%26b%20c.
QByteArray encode_query(const QueryParameters &parameters) {
    QByteArray encoded;
    for (const auto &[key, value] : parameters) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

// A token is one header line; one that could end the line is never sent.
bool header_safe(const QString &text) {
    // Carriage return (0x0d) and line feed (0x0a) lie below 0x20, so a token holding either is
    // refused, and so is one with a tab (0x09).
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// Valid JSON of another type, such as [] or null, is refused like text that does not parse, so
// callers can look up members without testing the type first.
Json answer_object(const QByteArray &body) {
    const std::optional<Json> parsed = parse_json(std::string_view(body.constData(), size_t(body.size())));
    if (!parsed || !parsed->is_object())
        throw ValueError(NOT_AN_OBJECT);
    return *parsed;
}

// too_large is tested first, so an oversized answer is named as such whatever status or transport
// error came with it.
QString failure_text(const HttpResponse &response) {
    if (response.too_large)
        return QStringLiteral("answer too large");
    return response.received ? QStringLiteral("HTTP %1").arg(response.status) : response.transport_error;
}

} // namespace

ReactionApi::ReactionApi(QString api_url, bool require_login, QByteArray extra_ca_pem)
    : m_base([&] {
          // Paths bring their own leading slash, so all trailing ones are cut here: "host/api//"
          // becomes "host/api".
          while (api_url.endsWith(QChar('/')))
              api_url.chop(1);
          return api_url;
      }()),
      m_require_login(require_login), m_pool(std::move(extra_ca_pem)) {}

bool ReactionApi::set_token(const std::optional<QString> &token) {
    QMutexLocker locker(&m_lock);
    // Setting the same token again keeps the stored catalogue answers. An absent token and an
    // empty one count as different.
    if (token == m_token)
        return false;
    m_token = token;
    // Token, generation and store change under one lock, so the snapshot in get() cannot pair the
    // new token with an answer stored for the old one.
    ++m_generation;
    m_catalog_cache.clear();
    return true;
}

std::optional<QString> ReactionApi::token() const {
    QMutexLocker locker(&m_lock);
    return m_token;
}

quint64 ReactionApi::generation() const {
    QMutexLocker locker(&m_lock);
    return m_generation;
}

void ReactionApi::set_auth_expired(std::function<void(const QString &)> callback) {
    QMutexLocker locker(&m_lock);
    m_auth_expired = std::move(callback);
}

bool ReactionApi::can_ask() const {
    // token() takes m_lock itself and the mutex is not recursive, so this must not be called with
    // the lock held.
    return !m_base.isEmpty() && (!m_require_login || token());
}

QList<QPair<QByteArray, QByteArray>> ReactionApi::auth_headers(const std::optional<QString> &token) const {
    QList<QPair<QByteArray, QByteArray>> headers;
    headers << qMakePair(QByteArray("X-Client-Version"), CLIENT_VERSION.toUtf8());
    headers << qMakePair(QByteArray("X-Meme-CDN"), QByteArray("1"));
    if (token && !token->isEmpty()) {
        if (!header_safe(*token))
            throw ValueError(LOGIN_FIRST);
        headers << qMakePair(QByteArray("Authorization"), ("Bearer " + *token).toUtf8());
    }
    return headers;
}

void ReactionApi::report_unauthorized(int status, const std::optional<QString> &token) const {
    if (status != 401 || !token)
        return;
    std::function<void(const QString &)> callback;
    {
        QMutexLocker locker(&m_lock);
        // The callback is copied under the lock and called after its release. It may well call
        // set_token() or token(), which would deadlock if the lock were still held.
        callback = m_auth_expired;
    }
    if (callback)
        callback(*token);
}

Json ReactionApi::get(const QString &path, const QueryParameters &parameters, int timeout_seconds,
                      int retries, std::stop_token stop) const {
    if (m_base.isEmpty())
        throw ReactionHttpError(QStringLiteral("no server"));
    std::optional<QString> token;
    quint64 generation = 0;
    std::optional<std::pair<QByteArray, Json>> stored;
    {
        QMutexLocker locker(&m_lock);
        token = m_token;
        generation = m_generation;
        if (auto found = m_catalog_cache.constFind(path); found != m_catalog_cache.constEnd())
            stored = *found;
    }
    if (m_require_login && !token)
        throw ValueError(LOGIN_FIRST);

    HttpRequest request;
    request.url = (m_base + path).toUtf8();
    if (!parameters.isEmpty())
        request.url += '?' + encode_query(parameters);
    request.headers = auth_headers(token);
    if (stored)
        request.headers << qMakePair(QByteArray("If-None-Match"), stored->first);
    request.timeout_seconds = timeout_seconds;
    request.max_body_bytes = MAX_ANSWER_BYTES;
    request.stop = std::move(stop);

    HttpResponse response;
    // `retries` counts the extra attempts: 2 allows three requests in all. A received response
    // ends the loop whatever its status, even a 500, and so does an abort.
    for (int attempt = 0;; ++attempt) {
        response = m_pool.perform(request);
        if (response.received || response.aborted || attempt >= retries)
            break;
    }
    if (!response.received)
        throw ReactionHttpError(failure_text(response));
    // The server confirms the copy whose tag went out as If-None-Match. `stored` is this call's
    // own snapshot, so it is still usable if the store was emptied meanwhile. A 304 without a
    // stored copy falls through and fails the status check below.
    if (response.status == 304 && stored)
        return stored->second;
    // Must come before the status check, which throws on a 401 and would skip the report. The
    // token passed on is the one that was sent, which may no longer be the current one.
    report_unauthorized(response.status, token);
    if (response.status < 200 || response.status >= 300)
        throw ReactionHttpError(failure_text(response), response.status);
    Json answer = answer_object(response.body);
    const QByteArray entity_tag = HttpPool::header(response, "ETag");
    if (keeps_entity_tag(path) && !entity_tag.isEmpty()) {
        QMutexLocker locker(&m_lock);
        // An answer for the previous account is not kept for the next one.
        if (generation == m_generation)
            m_catalog_cache.insert(path, {entity_tag, answer});
    }
    return answer;
}

Json ReactionApi::post(const QString &path, const Json &body, const std::optional<QString> &token,
                       int timeout_seconds) const {
    if (m_base.isEmpty())
        throw ReactionHttpError(QStringLiteral("no server"));
    HttpRequest request;
    request.method = "POST";
    request.url = (m_base + path).toUtf8();
    request.headers << qMakePair(QByteArray("X-Client-Version"), CLIENT_VERSION.toUtf8());
    // The caller's token is used as given instead of m_token, and an absent or empty one just
    // means no Authorization header, even when login is required.
    if (token && !token->isEmpty()) {
        if (!header_safe(*token))
            throw ValueError(LOGIN_FIRST);
        request.headers << qMakePair(QByteArray("Authorization"), ("Bearer " + *token).toUtf8());
    }
    request.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    request.body = QByteArray::fromStdString(dump_json(body));
    request.timeout_seconds = timeout_seconds;
    request.max_body_bytes = MAX_ANSWER_BYTES;
    const HttpResponse response = m_pool.perform(request);
    if (!response.received)
        throw ReactionHttpError(failure_text(response));
    if (response.status < 200 || response.status >= 300)
        throw ReactionHttpError(failure_text(response), response.status);
    return answer_object(response.body);
}

QByteArray ReactionApi::fetch(const QString &url, int timeout_seconds, bool auth, qint64 max_bytes,
                              std::stop_token stop) const {
    // The token is read once, so the headers and a later 401 report concern the same one even if
    // set_token() runs during the download.
    const std::optional<QString> sent_token = auth ? token() : std::nullopt;
    HttpRequest request;
    request.url = QUrl(url).toEncoded();
    if (auth)
        request.headers = auth_headers(sent_token);
    request.timeout_seconds = timeout_seconds;
    request.max_body_bytes = max_bytes;
    request.stop = std::move(stop);
    const HttpResponse response = m_pool.perform(request);
    if (!response.received)
        throw ReactionHttpError(failure_text(response));
    if (auth)
        report_unauthorized(response.status, sent_token);
    if (response.status < 200 || response.status >= 300)
        throw ReactionHttpError(failure_text(response), response.status);
    return response.body;
}

} // namespace lintor

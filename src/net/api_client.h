#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace lintor {

class ClientConfig;
class HttpPool;

struct RequestOptions {
    std::optional<Json> json;       // sent as "application/json"; takes precedence over `body`
    std::optional<QByteArray> body; // sent as it is; the caller names its Content-Type
    QList<QPair<QString, QString>> query;
    // A caller's header replaces a default one of the same name (names compare case-insensitively).
    QList<QPair<QString, QString>> headers;
    int timeout_seconds = 8; // per phase: connecting, and every stall while reading or writing
    // The longest answer read, counted after content decoding; a longer one is refused unread.
    qint64 max_answer_bytes = DEFAULT_MAX_ANSWER_BYTES;
    // A stop requested here ends the call within about a second, as a failure to reach the server.
    std::stop_token stop;

    static constexpr qint64 DEFAULT_MAX_ANSWER_BYTES = 1024 * 1024;
};

// The REST client of the whole program. Every call blocks until the response is complete and
// may be made from any number of threads at once (never from the GUI thread); tokens are passed
// on each call and never kept or logged.
//
// Failures: ApiError (user-facing text, optional HTTP status) for everything the server or the
// transport refuses; InvalidResponseError for a success whose body is not JSON or longer than
// the call allows; ValueError for the download paths that fail validation.
class ApiClient {
public:
    // Uses the configuration's API address and the extra CA bundle configured for this machine;
    // throws ValueError when that bundle cannot be added (load_extra_ca_bundle).
    explicit ApiClient(const ClientConfig &config);
    // `extra_ca_pem` is added to the system roots (tests, local servers with their own CA).
    explicit ApiClient(QString api_url, QByteArray extra_ca_pem = {});
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    const QString &api_url() const { return m_api_url; }
    // Ends every request in flight within about a second (as a failure to reach the server) and
    // fails all later ones: for an owner going away that must not wait on a slow server.
    void close();

    // `path` starts with "/" and is appended unchanged to the API address; an empty token sends
    // no "Authorization" header. Returns the response body parsed as JSON.
    Json request(const QString &method, const QString &path, const QString &token = {},
                 const RequestOptions &options = {}) const;

    Json me(const QString &token) const;
    // An empty code clears the status (DELETE), any other sets it (PUT).
    Json set_status(const QString &token, const QString &code) const;
    Json state_animation_configuration(const QString &token) const;
    // An empty code creates a new custom status (the server numbers it); any other updates it.
    Json save_custom_status(const QString &token, const QString &label, const QString &reaction_id,
                            const QString &code = {}, bool activate = false) const;
    Json delete_custom_status(const QString &token, const QString &code) const;
    // An absent or empty reaction id resets the state to its built-in animation (DELETE).
    Json set_state_animation(const QString &token, const QString &state,
                             const std::optional<QString> &reaction_id, bool activate = false) const;

    // Older attachments: `path` must be "/api/images/<id>" or "/api/files/<id>" respectively. Only
    // a 2xx answer is the attachment; any other status (a redirect included) is an ApiError. The
    // bytes are at most MAX_BYTES (after content decoding; the first byte beyond stops the
    // download with "附件超出大小限制") and must match the SHA-256 the answer names in its
    // DIGEST_HEADER (64 lower-case hex digits), else "附件校验失败，请重试".
    QByteArray download_image(const QString &token, const QString &path) const;
    QByteArray download_file(const QString &token, const QString &path) const;

    static constexpr const char *DIGEST_HEADER = "X-Attachment-SHA256";

private:
    QByteArray download(const QString &token, const QString &path, bool image) const;

    QString m_api_url;
    std::unique_ptr<HttpPool> m_pool;
};

} // namespace lintor

#pragma once

#include "common/json.h"
#include "net/http_pool.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace lintor {

using QueryParameters = QList<QPair<QString, QString>>;

// The reaction endpoints' conventions under "/api/meme/": the headers (client version, "X-Meme-CDN",
// the session token), entity tags of the three catalogue paths, the 401 report and the answer
// checks. It keeps the session token and the entity-tag store; a new token empties the store and
// starts a new generation, so that work begun for one account can tell it must not publish for
// the next. Every call blocks and may come from any thread; nothing here runs on the GUI thread.
//
// Failures: ValueError ("请先登录" before sending anything, "Meme API response must be an object"),
// ReactionHttpError for a transport failure (status 0) or a status outside 200-299.
class ReactionApi {
public:
    // Largest JSON answer read; a longer one is a failure rather than a full memory.
    static constexpr qint64 MAX_ANSWER_BYTES = 8 * 1024 * 1024;

    ReactionApi(QString api_url, bool require_login, QByteArray extra_ca_pem = {});

    // The server base without trailing "/"; empty: there is no server and nothing is ever sent.
    const QString &base() const { return m_base; }
    bool require_login() const { return m_require_login; }

    // True when the token changed (which empties the entity-tag store and bumps the generation).
    bool set_token(const std::optional<QString> &token);
    std::optional<QString> token() const;
    quint64 generation() const;
    // Called with the rejected token when a GET carrying it answers 401; any thread.
    void set_auth_expired(std::function<void(const QString &)> callback);
    // Ends every request in flight soon and refuses later ones (the program is going).
    void close() { m_pool.close(); }
    // Whether a remote request may be made now: a server, and a token unless none is required.
    bool can_ask() const;

    // A GET of a reaction endpoint: up to `retries` more attempts after a transport failure, 304
    // answered from the stored copy, entity tags stored for the catalogue paths. Returns the
    // answer's object. A stop requested on `stop` ends the request soon (a transport failure).
    Json get(const QString &path, const QueryParameters &parameters = {}, int timeout_seconds = 3,
             int retries = 0, std::stop_token stop = {}) const;
    // A POST with a JSON body and the token the caller gives; no retry, no 401 report.
    Json post(const QString &path, const Json &body, const std::optional<QString> &token,
              int timeout_seconds = 25) const;

    // Raw bytes of an asset URL, at most `max_bytes`. `auth` sends the server's headers (the
    // fallback endpoints) and reports a 401; CDN and object-storage requests carry none. Throws
    // ReactionHttpError on a transport failure, an oversized body or a status outside 200-299.
    QByteArray fetch(const QString &url, int timeout_seconds, bool auth, qint64 max_bytes,
                     std::stop_token stop = {}) const;

private:
    QList<QPair<QByteArray, QByteArray>> auth_headers(const std::optional<QString> &token) const;
    void report_unauthorized(int status, const std::optional<QString> &token) const;

    const QString m_base;
    const bool m_require_login;
    HttpPool m_pool;

    mutable QMutex m_lock; // guards the members below
    std::optional<QString> m_token;
    quint64 m_generation = 0;
    std::function<void(const QString &)> m_auth_expired;
    mutable QHash<QString, std::pair<QByteArray, Json>> m_catalog_cache; // path -> (entity tag, body)
};

} // namespace lintor

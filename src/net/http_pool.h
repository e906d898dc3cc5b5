#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace lintor {

struct HttpRequest {
    QByteArray method = "GET";
    QByteArray url;
    // Sent in this order; a header with an empty value is sent empty, not dropped.
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // Applies to connecting and to every stall while reading or writing, never to the whole
    // exchange, so a slow but moving download is not cut off.
    int timeout_seconds = 8;
    // When set, body bytes go here as they arrive instead of into HttpResponse::body; returning
    // false aborts the transfer (HttpResponse::aborted).
    std::function<bool(const char *data, size_t size)> on_data;
    // A body growing beyond this many bytes aborts the transfer (HttpResponse::too_large), so an
    // answer from a hostile peer cannot fill the memory. Counted as the bytes reach the caller,
    // after content decoding: a small compressed answer that expands is stopped all the same.
    qint64 max_body_bytes = DEFAULT_MAX_BODY_BYTES;
    // Called once the final answer's status and headers are in, before any of its body; returning
    // false aborts the transfer (HttpResponse::aborted). An answer that is followed (a redirect) is
    // not final.
    std::function<bool(int status, const QList<QPair<QByteArray, QByteArray>> &headers)> on_head;
    // A stop requested here ends the exchange within about a second (HttpResponse::aborted), or
    // refuses it before it starts: a caller whose answer is no longer wanted frees its connection.
    std::stop_token stop;

    // Only for addresses from the web (a picture dragged in from a browser), never for our own
    // servers: redirects are followed, at most this many, and never from https to http nor to
    // another scheme; the proxies the environment names (http_proxy, no_proxy, ...) are used.
    int max_redirects = 0;
    bool environment_proxy = false;

    // Room for any JSON answer this program reads; downloads name their own limit.
    static constexpr qint64 DEFAULT_MAX_BODY_BYTES = 1024 * 1024;
};

struct HttpResponse {
    // False when no complete response arrived: refused, unresolved, timed out, TLS failure,
    // broken connection, or aborted by on_data, a stop or close().
    bool received = false;
    bool aborted = false;
    // The body went beyond the request's max_body_bytes (aborted as well); `status` is the
    // answer's, the body is not kept.
    bool too_large = false;
    int status = 0;
    QByteArray body;
    // Headers of the final response, names as sent, in order.
    QList<QPair<QByteArray, QByteArray>> headers;
    // The transport's own description of the failure when nothing was received.
    QString transport_error;
};

// A blocking HTTP client that many threads may call at once. Calls share connections, DNS
// answers and TLS sessions; at most 16 exchanges run at a time (so at most 16 connections) and at
// most 8 idle connections are kept alive. TLS is always verified: against the system roots, plus the PEM
// certificates of `extra_ca_pem` when given. Proxies of the environment are used and redirects
// followed only when a request asks for it (the web's addresses, never our servers').
class HttpPool {
public:
    static constexpr int MAX_CONNECTIONS = 16;
    static constexpr int MAX_IDLE_CONNECTIONS = 8;

    explicit HttpPool(QByteArray extra_ca_pem = {});
    ~HttpPool();
    HttpPool(const HttpPool &) = delete;
    HttpPool &operator=(const HttpPool &) = delete;

    HttpResponse perform(const HttpRequest &request) const;
    // Ends every exchange in flight within about a second and refuses all later ones (aborted):
    // an owner that goes away never waits on a peer that is slow to answer.
    void close();

    // The value of the first response header named `name` (case-insensitive), or empty.
    static QByteArray header(const HttpResponse &response, const QByteArray &name);

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

} // namespace lintor

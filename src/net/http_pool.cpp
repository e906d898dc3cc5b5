/*
 * Each perform() call runs one blocking HTTP exchange on a libcurl handle of its own, while
 * callers share the connection cache and the limit on parallel transfers. libcurl passes header
 * lines to read_header() and decoded body bytes to write_body(); both fill the response through a
 * Sink and can stop the transfer by their return value. Meanwhile Watch is polled for close() or a
 * stop request. At the end perform() turns the result code and the Sink's flags into the
 * HttpResponse. The pool must outlive the calls running on it.
 */
#include "net/http_pool.h"

#include "net/curl_share.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <semaphore>

namespace lintor {
namespace {

struct Sink {
    const HttpRequest *request = nullptr;
    CURL *easy = nullptr;
    QByteArray *body = nullptr;
    QList<QPair<QByteArray, QByteArray>> *headers = nullptr;
    qint64 received = 0;
    bool aborted = false;
    bool too_large = false;
};

// With max_redirects 3, a 302 carrying Location is followed and so is not final; a 302 without
// Location, or any redirect when max_redirects is 0, is the answer itself.
bool is_followed(const Sink *sink, long status) {
    if (sink->request->max_redirects <= 0)
        return false;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return redirect && std::any_of(sink->headers->cbegin(), sink->headers->cend(), [](const auto &header) {
               return header.first.compare("Location", Qt::CaseInsensitive) == 0;
           });
}

// The blank line after a head: hands a final answer's head to the caller. False aborts.
bool end_of_head(Sink *sink) {
    if (!sink->request->on_head)
        return true;
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || is_followed(sink, status))
        return true;
    if (sink->request->on_head(int(status), *sink->headers))
        return true;
    sink->aborted = true;
    return false;
}

size_t read_header(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<Sink *>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    // Interim answers (100 Continue) come first; only the last status line's headers count.
    if (line.startsWith("HTTP/")) {
        sink->headers->clear();
    } else if (line.isEmpty()) {
        // libcurl fails the transfer when the returned count differs from what it passed. Even a
        // blank line holds its line break, so 0 differs here.
        return end_of_head(sink) ? bytes : 0;
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0 && sink->headers->size() < 200) {
        // Past 200 headers the rest are dropped without failing the exchange, which bounds what a
        // head can store.
        sink->headers->append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return bytes;
}

size_t write_body(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<Sink *>(user);
    const size_t bytes = size * count;
    // Counted before on_data is called, so the limit binds streamed bodies too. With a limit of
    // 1048576 and 1040000 bytes received, a piece of 16384 makes 1056384 and ends the transfer
    // undelivered.
    sink->received += qint64(bytes);
    // libcurl hands over decoded bytes in pieces of at most CURL_MAX_WRITE_SIZE, so the count is
    // of what the answer expands to, and stops it one piece past the limit.
    if (sink->received > sink->request->max_body_bytes) {
        sink->aborted = true;
        sink->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (sink->request->on_data) {
        if (!sink->request->on_data(data, bytes)) {
            sink->aborted = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return bytes;
    }
    sink->body->append(data, qsizetype(bytes));
    return bytes;
}

struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};

// What libcurl's progress calls ask: whether the pool closed or the caller stopped this exchange.
struct Watch {
    // Both pointers lead to objects that outlive the transfer. libcurl polls progress() even while
    // no data moves, so a stalled exchange notices the end too; a non-zero answer stops it with
    // CURLE_ABORTED_BY_CALLBACK.
    const std::atomic<bool> *closed = nullptr;
    const std::stop_token *stop = nullptr;

    bool ended() const { return closed->load() || stop->stop_requested(); }
    static int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<const Watch *>(user)->ended() ? 1 : 0;
    }
};

} // namespace

struct HttpPool::Shared {
    explicit Shared(const QByteArray &extra_ca_pem) : curl(extra_ca_pem) {}

    CurlShare curl;
    std::counting_semaphore<MAX_CONNECTIONS> capacity{MAX_CONNECTIONS};
    std::atomic<bool> closed{false};
};

HttpPool::HttpPool(QByteArray extra_ca_pem) : m_shared(std::make_unique<Shared>(extra_ca_pem)) {}

HttpPool::~HttpPool() = default;

void HttpPool::close() {
    // Raises a flag and returns without waiting; a running perform() sees it at its next progress
    // poll.
    m_shared->closed = true;
}

HttpResponse HttpPool::perform(const HttpRequest &request) const {
    HttpResponse response;
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        response.transport_error = QStringLiteral("out of memory");
        return response;
    }
    CURL *easy = handle.get();
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    Sink sink{&request, easy, &response.body, &response.headers};
    const Watch watch{&m_shared->closed, &request.stop};

    // At least 1, because libcurl takes 0 as its own long default for connecting and as no stall
    // check at all.
    const long timeout = std::max(1, request.timeout_seconds);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    m_shared->curl.attach(easy);
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, long(MAX_IDLE_CONNECTIONS));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (request.environment_proxy)
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L); // a tunnel's answer is no head of ours
    else
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    if (request.max_redirects > 0) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(request.max_redirects));
        // Never less safe than the address asked for.
        const bool secure = request.url.left(8).compare("https://", Qt::CaseInsensitive) == 0;
        // A start at https may go on to https alone, while a start at http may move to either.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    } else {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &read_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Watch::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &watch);

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // This replaces just the method's name. The body comes from the POSTFIELDS options below,
        // so a DELETE without a body sends none.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
        const bool sends_body = request.body.has_value() || request.method == "POST" ||
                                request.method == "PUT" || request.method == "PATCH";
        if (sends_body) {
            static const char empty[] = "";
            const char *data = request.body ? request.body->constData() : empty;
            const curl_off_t size = request.body ? curl_off_t(request.body->size()) : 0;
            // The explicit size lets a body contain zero bytes, and a POST without a body goes out
            // with length 0. libcurl does not copy the data, which stays valid because the request
            // outlives this blocking call.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
        }
    }

    curl_slist *raw_headers = nullptr;
    // "Expect: 100-continue" would stall large bodies on servers that never answer it.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    bool has_content_type = false;
    for (const auto &[name, value] : request.headers) {
        has_content_type = has_content_type || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        // To libcurl "X-A:" means leave the header out, and "X-A;" means send it with no value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        raw_headers = curl_slist_append(raw_headers, line.constData());
    }
    // Without this libcurl labels every body as a form.
    if (!has_content_type && request.body)
        raw_headers = curl_slist_append(raw_headers, "Content-Type: application/octet-stream");
    else if (!has_content_type)
        raw_headers = curl_slist_append(raw_headers, "Content-Type:");
    // libcurl keeps the pointer, not a copy, so the list has to live until the transfer is over.
    std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());

    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    if (!watch.ended()) {
        m_shared->capacity.acquire();
        // The wait for a slot can be long, so the end is checked again before anything is sent.
        code = watch.ended() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(easy);
        m_shared->capacity.release();
    }
    // Watch cannot reach the Sink, so its abort is carried over here; read_header() and
    // write_body() set the flag themselves.
    if (code == CURLE_ABORTED_BY_CALLBACK)
        sink.aborted = true;

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = int(status);
    response.aborted = sink.aborted;
    response.too_large = sink.too_large;
    response.received = code == CURLE_OK;
    // An answer cut off midway keeps its status and headers but loses its partial body. The error
    // buffer is preferred as the more specific text; it is empty when nothing ran.
    if (!response.received) {
        response.transport_error = error_buffer[0] != '\0' ? QString::fromUtf8(error_buffer.data())
                                                           : QString::fromUtf8(curl_easy_strerror(code));
        response.body.clear();
    }
    return response;
}

QByteArray HttpPool::header(const HttpResponse &response, const QByteArray &name) {
    for (const auto &[key, value] : response.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace lintor

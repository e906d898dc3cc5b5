/*
 * Moves attachment bytes to and from an object store with libcurl, blocking the calling thread
 * until the transfer ends. put and get each build an Exchange on their own stack, take a
 * configured handle from Shared::easy, add the options of their direction and run it. Callbacks
 * move the pieces and park exceptions in the Exchange; finish then turns the outcome into a return
 * or a throw. Calls on one client have its CurlShare in common.
 */
#include "attachments/object_store_client.h"

#include "attachments/attachment_texts.h"
#include "net/api_error.h"
#include "net/ca_bundle.h"
#include "net/curl_share.h"

#include <curl/curl.h>

#include <array>
#include <cstring>
#include <exception>

namespace lintor {
namespace {

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// What a callback running inside libcurl leaves for the caller: exceptions never cross C code.
struct Exchange {
    const CancelFlag *cancel = nullptr;
    // Set when a callback throws or sees a cancel; finish rethrows it in place of the bare libcurl
    // code.
    std::exception_ptr failure;
    // PUT
    const QByteArray *body = nullptr;
    qsizetype sent = 0;
    const std::function<void(qsizetype)> *before_piece = nullptr;
    // GET
    CURL *easy = nullptr;
    const std::function<void(const char *, qsizetype)> *on_piece = nullptr;
};

size_t read_piece(char *buffer, size_t size, size_t count, void *user) {
    auto *exchange = static_cast<Exchange *>(user);
    // With room for 65536 bytes, a body of 150000 goes out as 65536, 65536 and 18928. A return of
    // 0 means the end of the body to libcurl, so an empty body never reaches before_piece.
    const qsizetype room = qsizetype(std::min<size_t>(size * count, size_t(ObjectStoreClient::PIECE_BYTES)));
    const qsizetype length = std::min(room, exchange->body->size() - exchange->sent);
    if (length <= 0)
        return 0;
    try {
        check_cancel(exchange->cancel);
        if (*exchange->before_piece)
            (*exchange->before_piece)(length);
    } catch (...) {
        exchange->failure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
    std::memcpy(buffer, exchange->body->constData() + exchange->sent, size_t(length));
    exchange->sent += length;
    return size_t(length);
}

size_t write_piece(char *data, size_t size, size_t count, void *user) {
    auto *exchange = static_cast<Exchange *>(user);
    const size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
    // The body of a refusal is not the attachment: stop before reading it.
    if (status < 200 || status > 299)
        return CURL_WRITEFUNC_ERROR;
    try {
        check_cancel(exchange->cancel);
        (*exchange->on_piece)(data, qsizetype(bytes));
    } catch (...) {
        exchange->failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// Called by libcurl at least once a second, also while nothing moves: a cancel is seen even on a
// connection that stalls.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *exchange = static_cast<Exchange *>(user);
    if (exchange->cancel && exchange->cancel->is_set()) {
        // A failure stored earlier is the real cause and must not be overwritten by the cancel.
        if (!exchange->failure)
            exchange->failure = std::make_exception_ptr(TransferCancelled());
        return 1;
    }
    return 0;
}

[[noreturn]] void transfer_failed() {
    throw ApiError(attachment_texts::TRANSFER_FAILED);
}

} // namespace

struct ObjectStoreClient::Shared {
    // As for the REST client: the extra certificates widen the system roots, never replace them.
    explicit Shared(const QByteArray &extra_ca_pem) : curl(extra_ca_pem) {}

    CurlShare curl;

    // libcurl keeps the addresses of `exchange` and `errors`, so both must outlive the handle: put
    // and get declare them first, and destruction runs in reverse. The URL is copied.
    std::unique_ptr<CURL, EasyDeleter> easy(const QByteArray &url, Exchange &exchange,
                                            std::array<char, CURL_ERROR_SIZE> &errors) const {
        std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
        if (!handle)
            transfer_failed();
        CURL *easy = handle.get();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl.attach(easy);
        // Without this libcurl may use signals for name-lookup time-outs, which suits no process
        // with several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(TIMEOUT_SECONDS));
        // Less than 1 byte per second for 30 s ends the transfer; a slow one that keeps moving may
        // run longer than that.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(TIMEOUT_SECONDS));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(PIECE_BYTES));
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, long(PIECE_BYTES));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors.data());
        // The progress function runs only with this at 0, and cancelling a stalled transfer
        // depends on it.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
        return handle;
    }
};

ObjectStoreClient::ObjectStoreClient() : ObjectStoreClient(read_extra_ca_bundle()) {}

ObjectStoreClient::ObjectStoreClient(QByteArray extra_ca_pem)
    : m_shared(std::make_unique<Shared>(extra_ca_pem)) {}

// Defined here because unique_ptr needs the complete Shared to delete it, and the header only
// declares that type.
ObjectStoreClient::~ObjectStoreClient() = default;

namespace {

// The order decides what the caller sees. A stored exception comes first, since `code` then says
// only that a callback aborted; a cancel comes next, even if the transfer completed. The status
// needs its own test because libcurl by default reports CURLE_OK for a reply such as 403.
void finish(CURL *easy, CURLcode code, const Exchange &exchange) {
    if (exchange.failure)
        std::rethrow_exception(exchange.failure);
    check_cancel(exchange.cancel);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status < 200 || status > 299)
        transfer_failed();
}

} // namespace

void ObjectStoreClient::put(const QString &url, const Headers &headers, const QByteArray &body,
                            const std::function<void(qsizetype)> &before_piece,
                            const CancelFlag *cancel) const {
    check_cancel(cancel);
    Exchange exchange;
    exchange.cancel = cancel;
    exchange.body = &body;
    exchange.before_piece = &before_piece;
    std::array<char, CURL_ERROR_SIZE> errors{};
    const QByteArray address = url.toUtf8();
    auto handle = m_shared->easy(address, exchange, errors);
    CURL *easy = handle.get();
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &read_piece);
    curl_easy_setopt(easy, CURLOPT_READDATA, &exchange);
    // The object store checks the grant's headers; nothing else of ours goes with them.
    curl_slist *list = nullptr;
    // A name with nothing after the colon removes a header libcurl would add by itself. An Expect
    // header would also make the upload wait for an interim reply.
    list = curl_slist_append(list, "Expect:");
    list = curl_slist_append(list, "Accept:");
    for (const auto &[name, value] : headers) {
        const QByteArray line = name + ": " + value;
        list = curl_slist_append(list, line.constData());
    }
    // libcurl does not copy the list, so it must live until the transfer is over; the text of each
    // line was copied on appending.
    std::unique_ptr<curl_slist, SlistDeleter> header_list(list);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
    // A reply, if any, is not kept: only its status matters. One longer than any store writes
    // ends the upload rather than keep it running for as long as the peer likes.
    qint64 reply_bytes = 0;
    // The unary plus makes the lambda a plain function pointer, which the variadic
    // curl_easy_setopt needs. A total of 65536 bytes still passes; one more byte makes finish
    // report a failed transfer.
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char *, size_t size, size_t count, void *user) -> size_t {
            qint64 &received = *static_cast<qint64 *>(user);
            received += qint64(size * count);
            return received > MAX_PUT_REPLY_BYTES ? CURL_WRITEFUNC_ERROR : size * count;
        });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply_bytes);
    const CURLcode code = curl_easy_perform(easy);
    finish(easy, code, exchange);
}

// Pieces handed over before a failure stay with the caller, so what on_piece collected is complete
// only once get returns. An empty 2xx body returns without calling on_piece.
void ObjectStoreClient::get(const QString &url, const std::function<void(const char *, qsizetype)> &on_piece,
                            const CancelFlag *cancel) const {
    check_cancel(cancel);
    Exchange exchange;
    exchange.cancel = cancel;
    exchange.on_piece = &on_piece;
    std::array<char, CURL_ERROR_SIZE> errors{};
    const QByteArray address = url.toUtf8();
    auto handle = m_shared->easy(address, exchange, errors);
    CURL *easy = handle.get();
    // write_piece asks this handle for the status, so it must be set before the transfer starts.
    exchange.easy = easy;
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_piece);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    const CURLcode code = curl_easy_perform(easy);
    finish(easy, code, exchange);
}

} // namespace lintor

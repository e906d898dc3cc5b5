/*
 * Runs one blocking GET through a libcurl easy handle and sorts its ending into a TransferOutcome.
 * get lends a single Exchange to the header, body and progress callbacks, which run on the calling
 * thread inside curl_easy_perform. A callback that breaks the transfer off notes the reason there,
 * since libcurl itself reports only that a callback failed. get therefore reads these notes first,
 * and the libcurl code and the status after them.
 */
#include "updates/update_transfer.h"

#include "net/ca_bundle.h"
#include "net/curl_share.h"
#include "updates/update_url.h"
#include "updates/update_version.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

namespace lintor {
namespace {

// Lives on get's stack and borrows what it points to, so it is good only while that call runs.
struct Exchange {
    CURL *easy = nullptr;
    const UpdateTransfer::BodySink *on_body = nullptr;
    // Points to a function that may itself be empty, which means nobody polls.
    const UpdateTransfer::StopPoll *stop = nullptr;
    int refused_status = 0; // a final answer other than 200
    bool stopped = false;

    // Keeps its answer: once stopped, it stays true even if the poll says false later.
    bool stop_requested() {
        if (*stop && (*stop)())
            stopped = true;
        return stopped;
    }
};

// 0 as long as no status line has arrived.
long final_status(CURL *easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// The blank line ending a head: a final answer other than 200 ends the exchange before its body,
// so a redirect's or an error page's bytes never reach the sink.
size_t read_header(char *data, size_t size, size_t count, void *user) {
    auto *exchange = static_cast<Exchange *>(user);
    const size_t bytes = size * count;
    // libcurl delivers one whole header line per call, so a line of at most two bytes starting
    // with CR or LF is the blank one.
    const bool blank = bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n');
    if (!blank)
        return bytes;
    const long status = final_status(exchange->easy);
    // An interim answer such as 100 ends in a blank line too; it is let through because the final
    // head is still to come.
    if (status >= 200 && status != 200) {
        exchange->refused_status = int(status);
        // Returning fewer bytes than were given makes libcurl abort the transfer.
        return 0;
    }
    return bytes;
}

size_t write_body(char *data, size_t size, size_t count, void *user) {
    auto *exchange = static_cast<Exchange *>(user);
    const size_t bytes = size * count;
    // Asked again here so that the sink depends on the status itself, not on read_header having
    // met a blank line.
    if (final_status(exchange->easy) != 200) {
        exchange->refused_status = int(final_status(exchange->easy));
        return CURL_WRITEFUNC_ERROR;
    }
    if (exchange->stop_requested())
        return CURL_WRITEFUNC_ERROR;
    // The view points into libcurl's buffer, so the sink must use or copy the bytes before it
    // returns. Its refusal is recorded like a stop from the poll.
    if (!(*exchange->on_body)(QByteArrayView(data, qsizetype(bytes)))) {
        exchange->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// libcurl calls this about once a second even while nothing arrives, so a stalled connection
// can be given up by the user before the read time-out.
int watch_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A value other than 0 makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK.
    return static_cast<Exchange *>(user)->stop_requested() ? 1 : 0;
}

QString transport_detail(CURLcode code, const char *error_buffer) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("网络超时");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("无法解析服务器地址");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("无法连接服务器");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("安全连接失败");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("连接中断");
    default:
        break;
    }
    // The buffer holds the more exact message when libcurl wrote one; otherwise the general text
    // for the code has to do.
    const QString text = error_buffer[0] != '\0' ? QString::fromUtf8(error_buffer)
                                                 : QString::fromUtf8(curl_easy_strerror(code));
    return shown_text(text, 120);
}

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Rounds up, so 1500 ms become 2 s. 0 ms become 1 s, because a time of 0 would switch libcurl's
// stall check off.
long whole_seconds_at_least_one(std::chrono::milliseconds duration) {
    return std::max(1L, long((duration.count() + 999) / 1000));
}

} // namespace

TransferOutcome UpdateTransfer::get(const QUrl &url, const Options &options, const BodySink &on_body,
                                    const StopPoll &stop) {
    TransferOutcome outcome;
    // The share also starts libcurl for the process and carries the trusted certificates.
    const CurlShare share(read_extra_ca_bundle());
    // Created after the share and so cleaned up before it: a share must outlive the handles
    // attached to it.
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        outcome.detail = QStringLiteral("内存不足");
        return outcome;
    }
    CURL *easy = handle.get();
    Exchange exchange{easy, &on_body, &stop};
    std::array<char, CURL_ERROR_SIZE> error_buffer{};

    const QByteArray address = url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which is not sound in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    share.attach(easy);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl reads the proxy variables by itself, so the allowed case needs no proxy option, and
    // "*" is what turns them off for this host.
    if (trust_environment_proxy(url))
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L); // a tunnel's answer is no head of ours
    else
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // 0 would select libcurl's own default of 300 seconds, hence at least 1 ms.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max<qint64>(1, options.connect.count())));
    // libcurl measures stalls in whole seconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the limit of one byte a second, this ends the transfer as timed out once it
    // has been slower than that for the whole time.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, whole_seconds_at_least_one(options.read));
    // Without a total the exchange may last as long as bytes keep coming. A total of 0 is raised
    // to 1 ms, since libcurl takes 0 as no limit.
    if (options.total)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, options.total->count())));
    // The installer's bytes are compared with a digest as they are: no content decoding.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer.data());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &read_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    // libcurl calls the progress function only while NOPROGRESS is off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &watch_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);

    curl_slist *routes = nullptr;
    // curl_slist_append copies the text, so the temporary bytes may go at once.
    for (const QString &route : options.connect_to)
        routes = curl_slist_append(routes, route.toUtf8().constData());
    // libcurl keeps only the pointer to the list, so the list has to live through the transfer.
    std::unique_ptr<curl_slist, SlistDeleter> route_list(routes);
    if (route_list)
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, route_list.get());

    // A stop asked for beforehand ends the call before any connection is made.
    const CURLcode code = exchange.stop_requested() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(easy);
    outcome.status = int(final_status(easy));
    // The order matters: a stop and a refused status also leave an error in `code`, and would be
    // reported as transport failures if that were tested first.
    if (exchange.stopped) {
        outcome.kind = TransferOutcome::Kind::stopped;
    } else if (exchange.refused_status != 0) {
        outcome.kind = TransferOutcome::Kind::http_error;
        outcome.status = exchange.refused_status;
        outcome.detail = QStringLiteral("服务器返回 HTTP %1").arg(exchange.refused_status);
    } else if (code != CURLE_OK) {
        outcome.kind = TransferOutcome::Kind::transport;
        outcome.detail = transport_detail(code, error_buffer.data());
    } else if (outcome.status != 200) {
        // A head that never ended in a blank line, or an answer with no status at all.
        outcome.kind = TransferOutcome::Kind::http_error;
        outcome.detail = QStringLiteral("服务器返回 HTTP %1").arg(outcome.status);
    } else {
        outcome.kind = TransferOutcome::Kind::complete;
    }
    return outcome;
}

} // namespace lintor

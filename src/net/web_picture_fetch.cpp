/*
 * Downloads one picture in a single blocking request and sorts the outcome into one failure kind
 * or the bytes. The address is checked first, then a hook judges the answer's head while the
 * transfer runs and notes its verdict in a local variable. Once the request returns, the checks
 * run from the most specific cause to the least, so the first match names the failure.
 */
#include "net/web_picture_fetch.h"

#include "net/http_pool.h"

#include <QUrl>

namespace lintor {
namespace {

// Parameters and case don't matter: " Image/PNG; q=1" becomes "image/png" and passes. An empty
// value still splits into one empty piece, so constFirst() has an element and the result is false.
bool is_picture_type(const QByteArray &content_type) {
    return content_type.split(';').constFirst().trimmed().toLower().startsWith("image/");
}

} // namespace

WebPicture fetch_web_picture(const HttpPool &pool, const QString &url, std::stop_token stop,
                             const WebPictureLimits &limits) {
    const QUrl address(url);
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return {WebPictureFailure::not_image, {}};

    WebPictureFailure head_failure = WebPictureFailure::none;
    HttpRequest request;
    request.url = address.toEncoded();
    request.timeout_seconds = limits.timeout_seconds;
    request.max_body_bytes = limits.max_bytes;
    request.max_redirects = limits.max_redirects;
    request.environment_proxy = true;
    request.stop = stop;
    request.on_head = [&head_failure](int status, const QList<QPair<QByteArray, QByteArray>> &headers) {
        if (status >= 400) {
            head_failure = WebPictureFailure::refused;
        } else {
            QByteArray type;
            for (const auto &[name, value] : headers) {
                if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                    type = value;
                    break;
                }
            }
            if (!is_picture_type(type))
                head_failure = WebPictureFailure::not_image;
        }
        return head_failure == WebPictureFailure::none;
    };

    HttpResponse response = pool.perform(request);
    // Tested before the response, because a stopped transfer would otherwise pass for an
    // unreachable server.
    if (stop.stop_requested())
        return {WebPictureFailure::cancelled, {}};
    // The hook's own verdict must win over the state of a transfer it cut short.
    if (head_failure != WebPictureFailure::none)
        return {head_failure, {}};
    if (response.too_large)
        return {WebPictureFailure::too_large, {}};
    if (!response.received)
        return {WebPictureFailure::unreachable, {}};
    // A final answer whose head never came through the hook (a redirect left unfollowed).
    if (response.status >= 400)
        return {WebPictureFailure::refused, {}};
    if (!is_picture_type(HttpPool::header(response, "Content-Type")))
        return {WebPictureFailure::not_image, {}};
    return {WebPictureFailure::none, std::move(response.body)};
}

} // namespace lintor

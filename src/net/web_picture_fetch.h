#pragma once

#include "common/constants.h"

#include <QByteArray>
#include <QString>

#include <stop_token>

namespace lintor {

class HttpPool;

enum class WebPictureFailure {
    none,
    not_image,   // an address that is not http(s), or an answer whose type is not "image/..."
    too_large,   // more than the limit's bytes
    refused,     // an answer of 400 or more
    unreachable, // no complete answer: unresolved, refused, timed out, TLS, too many redirects
    cancelled,
};

struct WebPicture {
    WebPictureFailure failure = WebPictureFailure::none;
    QByteArray bytes;
};

struct WebPictureLimits {
    qint64 max_bytes = MAX_BYTES;
    // For connecting and for every stall of the answer, not for the whole download.
    int timeout_seconds = 15;
    int max_redirects = 20;
};

// Fetches a picture dragged in from a web page: a GET of `url` through the proxies the environment
// names (like the browser it came from), redirects followed within the limit and never from https
// to http. The answer's type (before any ";") must begin with "image/"; it is refused as soon as
// its head shows it is not a picture, and the body as soon as it grows past the limit. Blocking:
// call it off the GUI thread; a stop requested on `stop` ends it within about a second.
WebPicture fetch_web_picture(const HttpPool &pool, const QString &url, std::stop_token stop,
                             const WebPictureLimits &limits = {});

} // namespace lintor

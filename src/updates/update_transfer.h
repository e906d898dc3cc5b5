#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace lintor {

// How one GET of the update service ended.
struct TransferOutcome {
    enum class Kind {
        complete,   // a 200 answer arrived whole
        http_error, // the server answered with another status (redirects are not followed)
        transport,  // no complete answer: unresolved, refused, timed out, TLS, broken off
        stopped,    // the body callback or the stop poll ended it
    };
    Kind kind = Kind::transport;
    int status = 0;
    // For http_error and transport: a short text for "…失败：" + detail.
    QString detail;
};

// One blocking GET for the update check and download, as the update service needs it: only
// http and https, redirects never followed, TLS verified against the system roots and the
// project's extra CA bundle, the environment's proxies only where trust_environment_proxy allows.
// Only the body of a 200 answer reaches `on_body`; any other status ends the transfer before its
// body is read. Time-outs: `connect` for the connection and TLS handshake, `read` for every stall
// of the answer (never the whole exchange, unless `total` is given).
class UpdateTransfer {
public:
    struct Options {
        std::chrono::milliseconds connect{8000};
        std::chrono::milliseconds read{15000};
        std::optional<std::chrono::milliseconds> total;
        // libcurl CONNECT_TO entries ("host:port:connect-host:connect-port"): where a host's
        // connections really go, the address and its certificate check unchanged. Tests use it
        // to stand a loopback server in for a host on port 443.
        QStringList connect_to;
    };

    // Each piece of the body in order; false ends the transfer (stopped).
    using BodySink = std::function<bool(QByteArrayView piece)>;
    // Polled while waiting and between pieces; true ends the transfer (stopped).
    using StopPoll = std::function<bool()>;

    static TransferOutcome get(const QUrl &url, const Options &options, const BodySink &on_body,
                               const StopPoll &stop = {});
};

} // namespace lintor

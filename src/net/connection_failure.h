#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QMetaType>
#include <QSslError>
#include <QString>

#include <optional>

namespace lintor {

// Why the realtime channel could not be opened or was lost, sorted into the few kinds a user can
// tell apart. `text()` is the one place that words them for the user; `detail` keeps the
// transport's own description ("<kind>: <description>", a refused handshake with "HTTP <status>")
// for logs and tests and is never shown.
struct ConnectionFailure {
    enum class Kind {
        Unreachable,  // refused, unknown host, no route: nothing answers at the address
        Timeout,      // the opening handshake or a keep-alive ping went unanswered
        Certificate,  // the server's certificate could not be verified
        Secure,       // the TLS handshake failed for another reason
        Refused,      // the server answered the opening handshake with an HTTP status
        Lost,         // an open connection broke or was closed by the server
        InvalidFrame, // the server sent something that is not a JSON object
        Network,      // anything else the network reported
    };

    Kind kind = Kind::Network;
    // The status of a refused handshake; the session checks act on 401, 403 and 502.
    std::optional<int> http_status;
    QString detail;

    // "无法连接服务器", "连接超时", "证书无法验证", "服务器拒绝连接（HTTP 502）", ...
    QString text() const;

    // A QWebSocket error with its errorString(). Qt tells the status of a refused handshake only
    // inside that text ("... Unhandled http status code: 401 (Unauthorized)."), so it is read back
    // out of it.
    static ConnectionFailure from_socket_error(QAbstractSocket::SocketError error, const QString &qt_text);
    static ConnectionFailure from_ssl_errors(const QList<QSslError> &errors);
};

} // namespace lintor

Q_DECLARE_METATYPE(lintor::ConnectionFailure)

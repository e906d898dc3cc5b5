/*
 * Sorts the errors of the socket and TLS layers into a few kinds and words each kind for the user.
 * The two factories fill in the kind and a technical detail text; text() later reads only the kind
 * and the HTTP status, so the detail does not reach its result.
 */
#include "net/connection_failure.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QStringList>

namespace lintor {

QString ConnectionFailure::text() const {
    switch (kind) {
    case Kind::Unreachable:
        return QStringLiteral("无法连接服务器");
    case Kind::Timeout:
        return QStringLiteral("连接超时");
    case Kind::Certificate:
        return QStringLiteral("证书无法验证");
    case Kind::Secure:
        return QStringLiteral("安全连接失败");
    case Kind::Refused:
        // The status is optional, so a refusal without one needs a wording of its own.
        return http_status ? QStringLiteral("服务器拒绝连接（HTTP %1）").arg(*http_status)
                           : QStringLiteral("服务器拒绝连接");
    case Kind::Lost:
        return QStringLiteral("连接已断开");
    case Kind::InvalidFrame:
        return QStringLiteral("服务器发来的数据无法识别");
    // Leaves the switch for the general text at the end.
    case Kind::Network:
        break;
    }
    return QStringLiteral("网络连接出错");
}

ConnectionFailure ConnectionFailure::from_socket_error(QAbstractSocket::SocketError error,
                                                       const QString &qt_text) {
    // The reason in brackets is optional. "status code: 401 (Unauthorized)" captures "401" and
    // "Unauthorized"; "status code: 502" captures the number alone.
    static const QRegularExpression status_pattern(
        QStringLiteral("status code: (\\d{3})(?: \\(([^)]*)\\))?"));
    // Tested before the error code: a text that names a status means the server did answer, so the
    // kind is Refused whatever the code says.
    const QRegularExpressionMatch match = status_pattern.match(qt_text);
    if (match.hasMatch()) {
        QString detail =
            QStringLiteral("InvalidStatus: server rejected WebSocket connection: HTTP ") + match.captured(1);
        if (!match.captured(2).isEmpty())
            detail += QStringLiteral(" (") + match.captured(2) + QChar(')');
        return {Kind::Refused, match.captured(1).toInt(), detail};
    }
    // valueToKey() returns null for a value the enum does not name, hence the fallback. A typical
    // detail reads "ConnectionRefusedError: Connection refused".
    const char *key = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    const QString detail = QString::fromLatin1(key ? key : "SocketError") + QStringLiteral(": ") + qt_text;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketAddressNotAvailableError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyNotFoundError:
        return {Kind::Unreachable, std::nullopt, detail};
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return {Kind::Timeout, std::nullopt, detail};
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        return {Kind::Lost, std::nullopt, detail};
    // These TLS errors come without a list of certificate problems; such a list goes through
    // from_ssl_errors() and becomes Certificate.
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return {Kind::Secure, std::nullopt, detail};
    default:
        return {Kind::Network, std::nullopt, detail};
    }
}

// All errors are kept, joined by "; ", because one handshake can report several. The kind is
// Certificate whatever the list holds.
ConnectionFailure ConnectionFailure::from_ssl_errors(const QList<QSslError> &errors) {
    QStringList texts;
    for (const QSslError &error : errors)
        texts << error.errorString();
    return {Kind::Certificate, std::nullopt,
            QStringLiteral("SslHandshakeFailedError: ") + texts.join(QStringLiteral("; "))};
}

} // namespace lintor

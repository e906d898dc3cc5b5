#pragma once

#include <QString>

#include <stdexcept>

namespace lintor {

// A success response whose body is not JSON. Deliberately not an ApiError (there is no server
// message and the exchange did not fail as such), but like every failure it carries a text that
// callers may show as it is.
class InvalidResponseError : public std::runtime_error {
public:
    explicit InvalidResponseError(int status)
        : std::runtime_error(QStringLiteral("服务器响应无法识别").toStdString()), m_status(status) {}

    QString message() const { return QString::fromUtf8(what()); }
    int status() const { return m_status; }

private:
    int m_status;
};

} // namespace lintor

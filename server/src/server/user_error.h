#pragma once

#include <QString>

#include <stdexcept>

namespace lintor::server {

// A request the server refuses: `detail` is the Chinese text the user sees, `status` the HTTP
// status it is answered with (the realtime channel sends the text in an "error" frame).
class UserError : public std::runtime_error {
public:
    UserError(int status, const QString &detail)
        : std::runtime_error(detail.toStdString()), m_status(status), m_detail(detail) {}
    int status() const { return m_status; }
    const QString &detail() const { return m_detail; }

private:
    int m_status;
    QString m_detail;
};

} // namespace lintor::server

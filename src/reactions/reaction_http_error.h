#pragma once

#include <QString>

#include <stdexcept>

namespace lintor {

// A reaction request that the server, the CDN or the transport refused: `status` is the HTTP
// status, 0 when no answer came. Never shown to the user; callers fall back or skip the asset.
class ReactionHttpError : public std::runtime_error {
public:
    ReactionHttpError(const QString &message, int status = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_status(status) {}
    const QString &message() const { return m_message; }
    int status() const { return m_status; }

private:
    QString m_message;
    int m_status;
};

} // namespace lintor

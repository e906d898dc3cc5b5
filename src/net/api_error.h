#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace lintor {

// The failure of a REST operation. `message()` is shown to the user unchanged; `status()` is the
// HTTP status when the server answered, absent when nothing was received or the call was refused
// before sending.
class ApiError : public std::runtime_error {
public:
    explicit ApiError(const QString &message, std::optional<int> status = std::nullopt)
        : std::runtime_error(message.toStdString()), m_message(message), m_status(status) {}

    const QString &message() const { return m_message; }
    std::optional<int> status() const { return m_status; }

private:
    QString m_message;
    std::optional<int> m_status;
};

} // namespace lintor

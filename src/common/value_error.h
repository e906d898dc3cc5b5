#pragma once

#include <QString>

#include <stdexcept>

namespace lintor {

// A value that failed validation or could not be read. `message()` is the user-facing text.
class ValueError : public std::runtime_error {
public:
    explicit ValueError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace lintor

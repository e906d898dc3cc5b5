#pragma once

#include <QString>

#include <stdexcept>

namespace lintor {

// The matcher found nothing usable. `message()` says what was asked for; it is never shown to the
// user (callers fall back or stay silent).
class ReactionLookupError : public std::runtime_error {
public:
    explicit ReactionLookupError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace lintor

#pragma once

#include <QString>

#include <stdexcept>

namespace lintor {

// A database failure of the local store: SQLite's own message (or the store's, for a value the
// database holds but cannot be read back), with SQLite's result code when there is one.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString &message, int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}
    const QString &message() const { return m_message; }
    int code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};

} // namespace lintor

#pragma once

#include <QString>

#include <stdexcept>

namespace lintor {

// A failure of an SQLite database: SQLite's own message with its result code, or the owner's
// message (code 0) for a value the database holds but that cannot be used.
class SqliteError : public std::runtime_error {
public:
    explicit SqliteError(const QString &message, int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}
    const QString &message() const { return m_message; }
    int code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};

} // namespace lintor

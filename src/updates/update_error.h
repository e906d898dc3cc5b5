#pragma once

#include <QString>

#include <stdexcept>

namespace lintor {

// A failure of the update check, download or installation. Its message is the Chinese text the
// user is shown unchanged.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}

    QString message() const { return m_message; }

private:
    QString m_message;
};

// The user stopped the download; the caller reports it like any other failure, with this text.
class UpdateCancelled : public UpdateError {
public:
    UpdateCancelled() : UpdateError(QStringLiteral("已取消下载")) {}
};

} // namespace lintor

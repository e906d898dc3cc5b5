#pragma once

#include "common/json.h"

#include <QThread>

#include <functional>

namespace lintor {

// Runs one account change (status, avatar) off the GUI thread and reports the server's answer.
// `call` throws ApiError or ValueError on failure; their message is what the user sees.
class AccountUpdateWorker : public QThread {
    Q_OBJECT
public:
    AccountUpdateWorker(QString token, std::function<Json()> call, QObject *parent = nullptr);

    const QString &token() const { return m_token; }

signals:
    void succeeded(const lintor::Json &result);
    void failed(const QString &message);

protected:
    void run() override;

private:
    QString m_token;
    std::function<Json()> m_call;
};

} // namespace lintor

#pragma once

#include "common/json.h"

#include <QThread>

namespace lintor {

class ApiClient;

// Checks a session off the GUI thread. Source "activation" first exchanges the one-time grant for
// a session token; every source then reads the account record. A 401 during a "realtime" check
// means the server ended the session and is reported as `unauthorized`. `failed` carries the
// HTTP status of the refusal, 0 when no answer came (the server unreachable).
class SessionValidationWorker : public QThread {
    Q_OBJECT
public:
    SessionValidationWorker(ApiClient *api, QString token, QString source, QObject *parent = nullptr);

    const QString &source() const { return m_source; }

signals:
    void validated(const QString &token, const lintor::Json &user, const QString &source);
    void failed(const QString &source, const QString &message, int status);
    void unauthorized(const QString &token);

protected:
    void run() override;

private:
    ApiClient *m_api;
    QString m_token;
    QString m_source;
};

} // namespace lintor

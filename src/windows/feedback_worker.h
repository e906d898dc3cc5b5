#pragma once

#include "common/json.h"

#include <QThread>

#include <stop_token>

namespace lintor {

class ApiClient;

// Sends one feedback body to POST "/api/feedback" on its own thread, without a session token,
// and reports once: `succeeded` for any answer below 400, `failed` with the REST client's message
// otherwise. Both arrive queued on the thread that made the worker. The ApiClient must outlive
// the thread; stop() ends a send in flight within about a second, after which neither signal comes.
class FeedbackWorker : public QThread {
    Q_OBJECT
public:
    FeedbackWorker(ApiClient &api, Json payload, QObject *parent = nullptr);
    ~FeedbackWorker() override;

    void stop();

    static constexpr int TIMEOUT_SECONDS = 20;

signals:
    void succeeded();
    void failed(const QString &text);

protected:
    void run() override;

private:
    ApiClient &m_api;
    const Json m_payload;
    std::stop_source m_stop;
};

} // namespace lintor

#include "windows/feedback_worker.h"

#include "net/api_client.h"
#include "net/api_error.h"
#include "net/invalid_response_error.h"

namespace lintor {

FeedbackWorker::FeedbackWorker(ApiClient &api, Json payload, QObject *parent)
    : QThread(parent), m_api(api), m_payload(std::move(payload)) {}

FeedbackWorker::~FeedbackWorker() {
    // Only an owner torn down mid-send gets here with the thread running; stopped, it ends at once.
    stop();
    wait();
}

void FeedbackWorker::stop() {
    m_stop.request_stop();
}

void FeedbackWorker::run() {
    RequestOptions options;
    options.json = m_payload;
    options.timeout_seconds = TIMEOUT_SECONDS;
    options.stop = m_stop.get_token();
    QString failure;
    try {
        m_api.request(QStringLiteral("POST"), QStringLiteral("/api/feedback"), QString(), options);
    } catch (const ApiError &error) {
        failure = error.message();
    } catch (const InvalidResponseError &error) {
        // The answer's body is not read: a success that brings no JSON is still a success.
        if (error.status() >= 400)
            failure = error.message();
    } catch (const std::exception &) {
        failure = QStringLiteral("请求失败");
    }
    if (m_stop.stop_requested())
        return;
    if (failure.isEmpty())
        emit succeeded();
    else
        emit failed(failure);
}

} // namespace lintor

/*
 * Runs one session check on its own thread: an activation grant is first traded for a session
 * token, then the account record is read with whichever token is current. The outcome leaves as a
 * signal, and exceptions derived from std::exception become `failed` or `unauthorized`.
 */
#include "app/session_validation_worker.h"

#include "net/api_client.h"
#include "net/api_error.h"

namespace lintor {

SessionValidationWorker::SessionValidationWorker(ApiClient *api, QString token, QString source,
                                                 QObject *parent)
    : QThread(parent), m_api(api), m_token(std::move(token)), m_source(std::move(source)) {}

void SessionValidationWorker::run() {
    // A local copy, because an activation replaces it: `validated` must carry the session token,
    // not the spent grant.
    QString token = m_token;
    try {
        if (m_source == QLatin1String("activation")) {
            const Json session =
                m_api->request(QStringLiteral("POST"), QStringLiteral("/api/auth/desktop-session"), token);
            token = json_text(json_member(session, "token"));
            if (token.isEmpty())
                throw ApiError(QStringLiteral("请求失败"));
        }
        const Json user = m_api->me(token);
        if (!user.is_object())
            throw ApiError(QStringLiteral("请求失败"));
        emit validated(token, user, m_source);
    } catch (const ApiError &error) {
        // Only a realtime check treats 401 as the session's end; a 401 on a restore or activation
        // is an ordinary failure.
        if (m_source == QLatin1String("realtime") && error.status() == 401)
            emit unauthorized(token);
        else
            emit failed(m_source, error.message(), error.status().value_or(0));
    } catch (const std::exception &error) {
        emit failed(m_source, QString::fromUtf8(error.what()), 0);
    }
}

} // namespace lintor

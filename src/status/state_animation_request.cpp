/*
 * Carries out one editor request as one server call and folds the result into a
 * StateAnimationOutcome. answer_of() picks the call by the request's kind;
 * perform_state_animation_request() parses the answer and turns exceptions into the failure text.
 * A filled configuration means success, otherwise the failure text says why.
 */
#include "status/state_animation_request.h"

#include "net/api_client.h"
#include "net/api_error.h"
#include "net/invalid_response_error.h"

namespace lintor {
namespace {

const QString UNREADABLE_ANSWER = QStringLiteral("服务器响应无法识别");

Json answer_of(const ApiClient &api, const QString &token, const StateAnimationRequest &request) {
    switch (request.kind) {
    // Loading leaves the switch for the return at the end, which also covers a value outside the
    // enum.
    case StateAnimationRequest::Kind::load:
        break;
    case StateAnimationRequest::Kind::set_state:
        // An empty animation id goes out as nullopt, not as an empty string.
        return api.set_state_animation(
            token, request.state,
            request.animation_id.isEmpty() ? std::nullopt : std::optional<QString>(request.animation_id),
            request.activate);
    case StateAnimationRequest::Kind::save_custom:
        return api.save_custom_status(token, request.label, request.animation_id, request.code,
                                      request.activate);
    case StateAnimationRequest::Kind::delete_custom:
        return api.delete_custom_status(token, request.code);
    }
    return api.state_animation_configuration(token);
}

} // namespace

StateAnimationOutcome perform_state_animation_request(const ApiClient &api, const QString &token,
                                                      const StateAnimationRequest &request) {
    StateAnimationOutcome outcome;
    try {
        outcome.configuration = StateAnimationConfiguration::from_json(answer_of(api, token, request));
        // An answer that cannot be used may come back as an empty optional without any exception,
        // so the handlers below do not cover it.
        if (!outcome.configuration)
            outcome.failure = UNREADABLE_ANSWER;
    } catch (const ApiError &error) {
        outcome.failure = error.message();
    } catch (const InvalidResponseError &error) {
        outcome.failure = error.message();
    } catch (const std::exception &) {
        outcome.failure = UNREADABLE_ANSWER;
    }
    return outcome;
}

} // namespace lintor

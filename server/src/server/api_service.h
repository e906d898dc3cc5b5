#pragma once

#include "server/account_store.h"
#include "server/http_reply.h"
#include "server/reaction_library.h"
#include "server/realtime_hub.h"
#include "server/session_store.h"
#include "server/state_animation_settings.h"

#include <QHttpServerRequest>

namespace lintor::server {

// The REST endpoints under "/api/" and the handshake check of "/ws", all on the API port. Every
// answer has a JSON body; refusals carry {"detail": text} worded for users.
class ApiService {
public:
    // `reactions` is the library an avatar may be made from.
    ApiService(AccountStore &accounts, SessionStore &sessions, RealtimeHub &hub,
               const ReactionLibrary &reactions);

    HttpReply handle(const QHttpServerRequest &request);

    // What POST "/api/auth/desktop-session" does once the grant is redeemed.
    QString open_desktop_session(qint64 account_id);

private:
    using Method = QHttpServerRequest::Method;

    HttpReply websocket(const QHttpServerRequest &request);
    HttpReply desktop_session(const QHttpServerRequest &request);
    HttpReply logout(const QHttpServerRequest &request);
    HttpReply status(const QHttpServerRequest &request, const Account &account);
    HttpReply avatar(const QHttpServerRequest &request, const Account &account);
    // The avatar id a PUT body asks for: a preset of the account's role, or a library reaction.
    QString chosen_avatar(const Json &body, const Account &account) const;
    HttpReply state_animations(const QHttpServerRequest &request, const Account &account,
                               const QString &rest);
    HttpReply applied(const Account &account, const StateAnimationSettings::Result &result);

    Account signed_in(const QHttpServerRequest &request) const;
    static Json object_body(const QHttpServerRequest &request);

    AccountStore &m_accounts;
    SessionStore &m_sessions;
    RealtimeHub &m_hub;
    const ReactionLibrary &m_reactions;
    StateAnimationSettings m_state_animations;
};

} // namespace lintor::server

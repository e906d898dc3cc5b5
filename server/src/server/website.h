#pragma once

#include "server/account_store.h"
#include "server/form_guard.h"
#include "server/http_reply.h"
#include "server/session_store.h"

#include <QHttpServerRequest>
#include <QUrlQuery>

#include <optional>

namespace lintor::server {

class RealtimeHub;

// The account website: register, log in, pair by invitation code, unpair, log out, and hand a
// login to the desktop through a "kezu://login?token=GRANT" link (bound to the opening desktop
// when its address named a "desktop_nonce"). Plain server-rendered forms
// that work without scripts; every POST must pass the FormGuard, and every answer carries a
// Content-Security-Policy that allows only the site's own files.
class Website {
public:
    Website(AccountStore &accounts, SessionStore &sessions, RealtimeHub &hub, const Database &db,
            qint64 grant_lifetime_seconds);

    HttpReply handle(const QHttpServerRequest &request);

    // "kezu://login?token=GRANT" plus "&instance=ID" and "&desktop_nonce=DIGEST" when not empty.
    static QString activation_link(const QString &grant, const QString &instance,
                                   const QString &desktop_nonce = {});

private:
    struct Visit; // one request's cookies, desktop hand-off and signed-in account

    HttpReply route(Visit &visit);
    HttpReply login_page(Visit &visit, const QString &error = {}, const QString &login = {});
    HttpReply login_submit(Visit &visit);
    HttpReply register_page(Visit &visit, const QString &error = {}, const QString &login = {});
    HttpReply register_submit(Visit &visit);
    HttpReply account_page(Visit &visit, const QString &notice = {}, const QString &error = {});
    HttpReply role_submit(Visit &visit);
    HttpReply unpair_page(Visit &visit, const QString &error = {});
    HttpReply unpair_submit(Visit &visit);
    HttpReply invite_page(Visit &visit, const QString &code = {}, const QString &error = {});
    HttpReply invite_create(Visit &visit);
    HttpReply invite_accept(Visit &visit);
    HttpReply logout_submit(Visit &visit);
    HttpReply desktop_handoff(Visit &visit, qint64 account_id, bool new_account = false);
    HttpReply signed_in_after_form(Visit &visit, qint64 account_id, bool new_account);
    // A refusal page whose "返回" leads back to the page the visitor came from.
    HttpReply error_page(Visit &visit, int status, const QString &title, const QString &text);

    HttpReply page(int status, const QString &title, const QString &body);
    QString hidden_fields(const Visit &visit) const;
    QString back_target(const Visit &visit) const;

    AccountStore &m_accounts;
    SessionStore &m_sessions;
    RealtimeHub &m_hub;
    FormGuard m_guard;
    qint64 m_grant_lifetime;
};

} // namespace lintor::server

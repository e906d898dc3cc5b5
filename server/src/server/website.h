#pragma once

#include "server/account_store.h"
#include "server/http_reply.h"
#include "server/session_store.h"

#include <QHttpServerRequest>
#include <QUrlQuery>

#include <optional>

namespace lintor::server {

class ApiService;

// The account website: register, log in, pair by invitation code, log out, and hand a login to
// the desktop through a "kezu://login?token=GRANT" link. Plain server-rendered forms; every POST
// must come from our own page (Origin check plus a form token matching the form cookie).
class Website {
public:
    Website(AccountStore &accounts, SessionStore &sessions, qint64 grant_lifetime_seconds);

    HttpReply handle(const QHttpServerRequest &request);

    // "kezu://login?token=GRANT" plus "&instance=ID" when `instance` is not empty.
    static QString activation_link(const QString &grant, const QString &instance);

private:
    struct Visit; // one request's cookies, desktop hand-off and signed-in account

    HttpReply login_page(Visit &visit, const QString &error = {}, const QString &login = {});
    HttpReply login_submit(Visit &visit);
    HttpReply register_page(Visit &visit, const QString &error = {}, const QString &login = {});
    HttpReply register_submit(Visit &visit);
    HttpReply account_page(Visit &visit, const QString &notice = {}, const QString &error = {});
    HttpReply role_submit(Visit &visit);
    HttpReply invite_page(Visit &visit, const QString &code = {}, const QString &error = {});
    HttpReply invite_create(Visit &visit);
    HttpReply invite_accept(Visit &visit);
    HttpReply logout_submit(Visit &visit);
    HttpReply desktop_handoff(Visit &visit, qint64 account_id);
    HttpReply signed_in_after_form(Visit &visit, qint64 account_id);

    HttpReply page(Visit &visit, int status, const QString &title, const QString &body);
    QString hidden_fields(const Visit &visit) const;

    AccountStore &m_accounts;
    SessionStore &m_sessions;
    qint64 m_grant_lifetime;
};

} // namespace lintor::server

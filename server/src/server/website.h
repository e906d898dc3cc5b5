#pragma once

#include "server/account_store.h"
#include "server/attempt_limiter.h"
#include "server/form_guard.h"
#include "server/http_reply.h"
#include "server/session_store.h"

#include <QHttpServerRequest>
#include <QUrlQuery>

#include <functional>

#include <optional>

namespace lintor::server {

class PasswordJobs;
class RealtimeHub;

// The account website: register, log in, pair by invitation code, unpair, log out, and hand a
// login to the desktop through a "kezu://login?token=GRANT" link (bound to the opening desktop
// when its address named a "desktop_nonce"). Plain server-rendered forms
// that work without scripts; every POST must pass the FormGuard, and every answer carries a
// Content-Security-Policy that allows only the site's own files.
//
// Passwords are checked and hashed by PasswordJobs, so those forms are answered later (a
// deferred HttpReply) or at once with 503 when the jobs are busy. Guesses are limited: password
// checks (login, unpairing) per login name and per address, invitation codes per account and per
// address, each with lockouts that double (AttemptLimiter), answered with 429 and the wait.
class Website {
public:
    // `clock` gives milliseconds since the epoch, for the lockouts and the form tokens.
    Website(AccountStore &accounts, SessionStore &sessions, RealtimeHub &hub, const Database &db,
            PasswordJobs &passwords, std::function<qint64()> clock, qint64 grant_lifetime_seconds,
            bool secure);

    HttpReply handle(const QHttpServerRequest &request);

    // "kezu://login?token=GRANT" plus "&instance=ID" and "&desktop_nonce=DIGEST" when not empty.
    static QString activation_link(const QString &grant, const QString &instance,
                                   const QString &desktop_nonce = {});

private:
    struct Visit; // one request's cookies, desktop hand-off and signed-in account
    using Continue = std::function<HttpReply(Visit &)>;
    using Ready = std::function<void(Continue)>;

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

    // The answer of a visit whose password job `start` hands to PasswordJobs with the callback it
    // is given; the job's end calls that with what builds the page. A refusal of the jobs gives
    // `busy` at once.
    HttpReply after_job(Visit &visit, const std::function<bool(Ready)> &start, HttpReply busy);
    HttpReply built(Visit &visit, const Continue &build);
    HttpReply finished(const Visit &visit, HttpReply reply) const;
    // The lockout of a password check for this login name from this address; 0 when none.
    qint64 password_wait(const Visit &visit, const QString &login) const;
    void note_password_attempt(const Visit &visit, const QString &login);

    HttpReply page(int status, const QString &title, const QString &body);
    QString hidden_fields(const Visit &visit) const;
    QString back_target(const Visit &visit) const;

    AccountStore &m_accounts;
    SessionStore &m_sessions;
    RealtimeHub &m_hub;
    PasswordJobs &m_passwords;
    FormGuard m_guard;
    AttemptLimiter m_password_names;
    AttemptLimiter m_password_addresses;
    AttemptLimiter m_invite_accounts;
    AttemptLimiter m_invite_addresses;
    qint64 m_grant_lifetime;
    bool m_secure; // served over https: cookies are Secure and browsers are told to stay on https
};

} // namespace lintor::server

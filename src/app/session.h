#pragma once

#include "app/account.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace lintor {

class ApiClient;
class CredentialStore;
class PetWindow;

// Why a session is checked, which decides what its answer may change.
enum class SessionSource {
    Restore,    // the token remembered from an earlier run
    Activation, // a one-time grant from the account website, exchanged for a session token
    Realtime,   // the running session, after the realtime channel was refused or stayed down
};
QString session_source_text(SessionSource source);

// The session: the token and the typed account record it belongs to, the token remembered in the
// credential store, checking a session with the server (off the GUI thread), the periodic check
// while no realtime channel runs, and the guest notices of a session that failed. Only the session
// changes its token and account; the realtime frames change the account through account().
//
// Signals: `authenticated` when a token and its account are confirmed (a new session, or another
// account on the running one), `refreshed` when a check confirmed the running session's account
// with new details, `expired` when the server ended the running session, and `settled` after each
// answer is handled (so tests can wait for one).
//
// The user's own status and avatar change on the server too (off the GUI thread, one call of each
// at a time): the account takes the server's answer, and only while the session that asked runs.
// `own_status_changed` and `own_avatar_changed` then say so; `avatar_change_settled` follows every
// avatar call, `account_change_refused(text, ms)` carries what the user is told when a change is
// busy or fails.
//
// A grant for another account than the signed-in one never switches silently (a link is easy to
// slip to someone): its session waits, `switch_requested` asks, and accept_switch() or
// decline_switch() answers; a declined one is logged out on the server. `switch_withdrawn` says a
// question is no longer open without an answer (a newer grant or the program's end took its place).
class Session : public QObject {
    Q_OBJECT
public:
    Session(ApiClient &api, CredentialStore &credentials, PetWindow *pet, int check_interval_ms,
            QObject *parent = nullptr);
    ~Session() override;

    // Loads the remembered token and checks it; a guest while there is none.
    void restore_session();
    // Turns a website grant into a session; `nonce_secret` proves this desktop opened the website
    // page that issued a bound grant (WebsiteNonces), empty for a link this run did not ask for.
    void activate(const QString &grant, const QString &nonce_secret = {});
    void accept_switch();
    void decline_switch();
    // The realtime channel was refused: a 401, 403 or 502 sends the running session to be checked.
    void check_after_refusal(std::optional<int> http_status);
    // Whether the realtime channel runs; asked before a periodic check of the running session.
    void set_channel_probe(std::function<bool()> channel_running) {
        m_channel_running = std::move(channel_running);
    }

    // Takes a confirmed session: remembers its token, forgets a remembered one not yet confirmed.
    void begin(const QString &token, Account account);
    // Ends the session locally at once and tells the server in the background.
    void end();
    // Answers no more results and starts no more checks: the program is quitting.
    void stop();

    const std::optional<QString> &token() const { return m_token; }
    const std::optional<Account> &account() const { return m_account; }
    std::optional<Account> &account() { return m_account; }
    bool signed_in() const { return m_token.has_value() && m_account.has_value(); }
    bool has_partner() const { return m_account && m_account->has_partner(); }
    // This account's folder `kind` (e.g. "image_cache") in the data folder, "guest" without a
    // session; empty when the data folder cannot be made.
    QString account_cache_dir(const QString &kind) const;

    // Sends the status code for the signed-in account.
    void change_own_status(const QString &code);
    // "meme:" + reaction id, a packaged preset id, or empty to reset; false when none was sent
    // (no session, or one still under way).
    bool change_avatar(const QString &choice);

    // Shows the account's roles and statuses on the pet.
    void apply_account_roles();
    void apply_account_statuses();

signals:
    void authenticated(const QString &token, const lintor::Account &account, bool from_activation);
    void refreshed();
    void expired();
    void settled();
    // Names as the account records give them (the login).
    void switch_requested(const QString &new_account, const QString &current_account);
    void switch_withdrawn();
    void own_status_changed();
    void own_avatar_changed();
    void avatar_change_settled();
    void account_change_refused(const QString &text, int duration_ms);

private:
    struct Check;
    struct Request {
        QString token;
        SessionSource source;
        QString nonce_secret;
    };
    struct PendingSwitch {
        QString token;
        Account account;
    };
    void on_remembered_token(const std::optional<QString> &token);
    void _validate_session(const QString &token, SessionSource source, const QString &nonce_secret = {});
    void _finish_session_validation();
    void _on_session_validated(const QString &token, const Json &record, SessionSource source);
    void _on_session_validation_failed(SessionSource source, int status);
    void _on_realtime_session_expired(const QString &token);
    void check_inactive_session();
    void remember_token(const std::optional<QString> &token);
    void log_out_on_server(const QString &token);
    void discard_pending_switch();

    ApiClient &m_api;
    CredentialStore &m_credentials;
    PetWindow *m_pet;
    QTimer *m_session_check_timer;
    std::function<bool()> m_channel_running;
    std::optional<QString> m_token;
    // The remembered session while it is not yet confirmed: kept when the server could not be
    // reached at start, and checked again by the periodic check.
    std::optional<QString> m_remembered_token;
    std::optional<Account> m_account;
    bool m_validating = false;
    std::optional<Request> m_pending_auth;
    std::optional<PendingSwitch> m_pending_switch;
    bool m_status_change_running = false;
    bool m_avatar_change_running = false;
    bool m_stopped = false;
};

} // namespace lintor

/*
 * Keeps the session token and its account in step with the server. Remembered tokens, website
 * grants, timer ticks and channel refusals all enter _validate_session(), which runs one check at
 * a time in the background and hands the outcome to a handler that emits signals or puts the pet
 * in its guest state. A confirmed token is only announced; begin() is what stores it. Status and
 * avatar changes run beside these checks, each behind its own flag, and compare tokens before
 * touching the account. Once m_stopped is set, check results no longer change the session.
 */
#include "app/session.h"

#include "app/app_texts.h"
#include "common/avatar_presets.h"
#include "common/background_job.h"
#include "common/client_config.h"
#include "common/json.h"
#include "common/protocol.h"
#include "common/validators.h"
#include "common/value_error.h"
#include "net/api_client.h"
#include "net/api_error.h"
#include "pet/pet_window.h"
#include "store/credential_store.h"

#include <QTimer>

namespace lintor {
namespace {

// The server's answer says the session is gone. Anything else (no answer, a server error, too many
// requests) says nothing about the session and leaves it remembered.
bool session_refused(int status) {
    // A status of 0, used when no answer came, lies outside the range and so counts as not
    // refused. For example, 401 and 404 give true, while 408, 429 and 503 give false.
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

// How the switch question names an account: its login, else its number.
QString account_name(const Account &account) {
    if (!account.name.isEmpty())
        return account.name;
    // An account with no name and id 17 is shown as "#17"; with neither it is "?".
    return account.own.id ? QStringLiteral("#") + QString::number(*account.own.id) : QStringLiteral("?");
}

// The server's answer to an account change, or the failure's text as the user sees it.
struct AccountAnswer {
    // Empty means the call failed, and only then does `error` carry text.
    std::optional<Json> record;
    QString error;
};

// Runs inside the background job and turns exceptions into a value, so a failure reaches the
// result handler as an ordinary answer with no record.
template <typename Call> AccountAnswer account_call(Call call) {
    try {
        return {call(), {}};
    } catch (const ApiError &error) {
        return {std::nullopt, error.message()};
    } catch (const ValueError &error) {
        return {std::nullopt, error.message()};
    } catch (const std::exception &error) {
        return {std::nullopt, QString::fromUtf8(error.what())};
    }
}

} // namespace

QString session_source_text(SessionSource source) {
    switch (source) {
    case SessionSource::Activation:
        return QStringLiteral("activation");
    case SessionSource::Realtime:
        return QStringLiteral("realtime");
    case SessionSource::Restore:
        // Restore leaves the switch and shares the final return, which also gives the function a
        // result for a value outside the enum.
        break;
    }
    return QStringLiteral("restore");
}

// What one check found. `token` is the session token, after an activation the exchanged one.
struct Session::Check {
    enum class Outcome { Validated, Failed, Unauthorized };
    // Failure is the starting state; a check becomes Validated only after the account record has
    // arrived as a JSON object.
    Outcome outcome = Outcome::Failed;
    QString token;
    Json record;
    int status = 0; // of a refusal; 0 when no answer came
};

Session::Session(ApiClient &api, CredentialStore &credentials, PetWindow *pet, int check_interval_ms,
                 QObject *parent)
    : QObject(parent), m_api(api), m_credentials(credentials), m_pet(pet),
      m_session_check_timer(new QTimer(this)) {
    m_session_check_timer->setInterval(check_interval_ms);
    connect(m_session_check_timer, &QTimer::timeout, this, &Session::check_inactive_session);
    // The timer runs from construction on. Until there is a running or remembered token, its ticks
    // find nothing to check.
    m_session_check_timer->start();
}

Session::~Session() {
    // The jobs use a bare pointer to the API client, so the session waits for its own jobs here
    // instead of leaving them to run on after it.
    wait_for_background_jobs(this);
}

void Session::restore_session() {
    m_credentials.load_token([this](const std::optional<QString> &token) { on_remembered_token(token); });
}

// The keyring may answer minutes after the start, once someone unlocks it; the pet is a guest
// until then, and a session begun meanwhile wins.
void Session::on_remembered_token(const std::optional<QString> &token) {
    // A check under way or queued may be an activation. The loaded token is then not even put in
    // m_remembered_token, so the periodic check will not try it later.
    if (m_stopped || m_token || m_validating || m_pending_auth)
        return;
    if (!token) {
        m_pet->show_account_state(AccountState::guest);
        return;
    }
    // Stored before the check, so that if the server cannot be reached the periodic check still
    // has a token to retry.
    m_remembered_token = token;
    _validate_session(*token, SessionSource::Restore);
}

void Session::activate(const QString &grant, const QString &nonce_secret) {
    _validate_session(grant, SessionSource::Activation, nonce_secret);
}

// The single entrance to a server check, and the only place that sets m_validating to true. The
// other callers skip their check while one is running, so only activations can land in the waiting
// slot. That slot holds one request: if two grants arrive during a check, the second replaces the
// first.
void Session::_validate_session(const QString &token, SessionSource source, const QString &nonce_secret) {
    if (m_stopped)
        return;
    if (m_validating) {
        m_pending_auth = Request{token, source, nonce_secret};
        return;
    }
    m_validating = true;
    ApiClient *api = &m_api;
    // The job works on copies and the client pointer and touches no member of the session, since
    // it runs off the GUI thread.
    run_in_background(
        this, this,
        [api, token, source, nonce_secret] {
            // Source "activation" first exchanges the one-time grant for a session token; every
            // source then reads the account record. A 401 during a "realtime" check means the
            // server ended the session.
            Check check;
            check.token = token;
            try {
                if (source == SessionSource::Activation) {
                    // A server that binds no grants ignores the body and signs in as it always did.
                    RequestOptions options;
                    if (!nonce_secret.isEmpty())
                        options.json = Json{{"desktop_nonce", nonce_secret.toStdString()}};
                    const Json session = api->request(
                        QStringLiteral("POST"), QStringLiteral("/api/auth/desktop-session"), token, options);
                    check.token = json_text(json_member(session, "token"));
                    // Throwing here sends an exchange that gave no usable token down the same path
                    // as a refused one, instead of reading the account with an empty token.
                    if (check.token.isEmpty())
                        throw ApiError(QStringLiteral("请求失败"));
                }
                check.record = api->me(check.token);
                if (!check.record.is_object())
                    throw ApiError(QStringLiteral("请求失败"));
                check.outcome = Check::Outcome::Validated;
            } catch (const ApiError &error) {
                // Only a 401 on the running session counts as its end. A 403 there becomes Failed,
                // which changes nothing for a Realtime check, while a 401 on a remembered token is
                // Failed with its status kept for session_refused().
                check.outcome = source == SessionSource::Realtime && error.status() == 401
                                    ? Check::Outcome::Unauthorized
                                    : Check::Outcome::Failed;
                check.status = error.status().value_or(0);
            } catch (const std::exception &) {
                check.outcome = Check::Outcome::Failed;
            }
            return check;
        },
        [this, source](Check check) {
            switch (check.outcome) {
            case Check::Outcome::Validated:
                _on_session_validated(check.token, check.record, source);
                break;
            case Check::Outcome::Unauthorized:
                _on_realtime_session_expired(check.token);
                break;
            case Check::Outcome::Failed:
                _on_session_validation_failed(source, check.status);
                break;
            }
            // Comes after the outcome is handled, so m_validating still holds while the signals
            // above are delivered and an activation started from one of them is queued.
            _finish_session_validation();
        });
}

void Session::_finish_session_validation() {
    // Must be cleared before the queued request is started, or _validate_session() would put it
    // straight back in the slot.
    m_validating = false;
    if (m_pending_auth && !m_stopped) {
        // Copied out before the reset because the call below takes its strings by reference.
        const Request request = *m_pending_auth;
        m_pending_auth.reset();
        _validate_session(request.token, request.source, request.nonce_secret);
    }
}

void Session::_on_session_validated(const QString &token, const Json &record, SessionSource source) {
    if (m_stopped) {
        emit settled();
        return;
    }
    Account account = Account::from_record(record);
    if (source == SessionSource::Realtime) {
        // The running session may have ended or been replaced while the check was under way; its
        // answer must not change the one that runs now.
        if (!m_token || token != *m_token) {
            emit settled();
            return;
        }
        // Both the user's id and the conversation key must match. If the id is unchanged but the
        // key differs, the account is announced through `authenticated` instead of being quietly
        // refreshed.
        const bool same_account = m_account && m_account->own.id == account.own.id &&
                                  m_account->conversation_key() == account.conversation_key();
        if (!same_account) {
            emit authenticated(token, account, false);
        } else {
            m_account = std::move(account);
            emit refreshed();
        }
        emit settled();
        return;
    }
    if (source == SessionSource::Activation) {
        // The newest grant wins: a question still open for an earlier one is withdrawn, even when
        // this grant turns out to be for the signed-in account.
        discard_pending_switch();
        if (signed_in() && m_account->own.id != account.own.id) {
            m_pending_switch = PendingSwitch{token, std::move(account)};
            // Both names are read from stored accounts, because the local `account` has just been
            // moved from. The running session stays untouched until the question is answered.
            emit switch_requested(account_name(m_pending_switch->account), account_name(*m_account));
            emit settled();
            return;
        }
    }
    // Neither m_token nor m_account is set here; that happens in begin().
    emit authenticated(token, account, source == SessionSource::Activation);
    if (source == SessionSource::Activation)
        m_pet->show_notice(SIGNED_IN.text, SIGNED_IN.duration_ms);
    emit settled();
}

void Session::accept_switch() {
    if (m_stopped || !m_pending_switch)
        return;
    // Taken out of the slot before the signal goes out. If a receiver called end() with the switch
    // still stored, discard_pending_switch() would log out the very token being accepted.
    PendingSwitch pending = std::move(*m_pending_switch);
    m_pending_switch.reset();
    emit authenticated(pending.token, pending.account, true);
    m_pet->show_notice(SIGNED_IN.text, SIGNED_IN.duration_ms);
}

void Session::decline_switch() {
    if (!m_pending_switch)
        return;
    // The grant was already exchanged, so a live session exists on the server even though it was
    // never used here.
    log_out_on_server(m_pending_switch->token);
    m_pending_switch.reset();
}

// Declines like the user would, then emits `switch_withdrawn` so that an open question can be
// taken down. With no switch waiting, neither happens.
void Session::discard_pending_switch() {
    if (!m_pending_switch)
        return;
    decline_switch();
    emit switch_withdrawn();
}

// Only a remembered token or an activation has visible effects here; a failed Realtime check just
// reports `settled` and leaves the running session as it is. For a remembered token, a 401 clears
// it from memory and from the store, while a 503 or no answer keeps both for the next tick.
void Session::_on_session_validation_failed(SessionSource source, int status) {
    if (m_stopped) {
        emit settled();
        return;
    }
    // A session begun meanwhile makes the remembered one irrelevant.
    if (source == SessionSource::Restore && !m_token) {
        if (session_refused(status)) {
            m_remembered_token.reset();
            remember_token(std::nullopt);
            m_pet->show_account_state(AccountState::guest);
            m_pet->show_notice(SESSION_LAPSED.text, SESSION_LAPSED.duration_ms);
        } else {
            // The network may not be up yet: a guest for now, and the periodic check asks again.
            m_pet->show_account_state(AccountState::guest);
        }
    } else if (source == SessionSource::Activation) {
        m_pet->show_notice(ACTIVATION_FAILED.text, ACTIVATION_FAILED.duration_ms);
    }
    emit settled();
}

void Session::_on_realtime_session_expired(const QString &token) {
    // The token comparison drops a 401 that belongs to a session already ended or replaced.
    if (!m_stopped && m_token && token == *m_token)
        emit expired();
    emit settled();
}

// Runs on each timer tick. Without a session it retries the remembered token, if there is one;
// with a session it checks that one, unless the channel probe says the channel is running. With no
// probe set, the check goes ahead.
void Session::check_inactive_session() {
    if (m_stopped || m_validating)
        return;
    if (!m_token) {
        if (m_remembered_token && !m_pending_auth)
            _validate_session(*m_remembered_token, SessionSource::Restore);
        return;
    }
    if (!m_account)
        return;
    if (m_channel_running && m_channel_running())
        return;
    _validate_session(*m_token, SessionSource::Realtime);
}

void Session::check_after_refusal(std::optional<int> status) {
    // An absent status equals none of the three codes, so a refusal without one starts no check.
    if (m_token && !m_validating && (status == 401 || status == 403 || status == 502))
        _validate_session(*m_token, SessionSource::Realtime);
}

// An empty optional clears the stored token instead of saving an empty one.
void Session::remember_token(const std::optional<QString> &token) {
    if (token)
        m_credentials.save_token(*token);
    else
        m_credentials.clear_token();
}

void Session::begin(const QString &token, Account account) {
    // Dropped so that the periodic check has no older token to return to.
    m_remembered_token.reset();
    m_token = token;
    m_account = std::move(account);
    remember_token(token);
}

void Session::log_out_on_server(const QString &token) {
    // After stop() nothing more is sent, so a token has to be logged out before m_stopped is set.
    if (m_stopped)
        return;
    // Fire and forget: the local logout is complete whatever the server answers.
    ApiClient *api = &m_api;
    run_in_background(
        this, this,
        [api, token] {
            try {
                api->request(QStringLiteral("POST"), QStringLiteral("/api/auth/logout"), token);
            } catch (const std::exception &) {
            }
            // The value carries nothing; the result handler ignores it, and a failed logout ends
            // the same way.
            return true;
        },
        [](bool) {});
}

void Session::end() {
    // The question named the account that is going: it is not open any more.
    discard_pending_switch();
    if (m_token)
        log_out_on_server(*m_token);
    m_token.reset();
    // Left in place, this token would be checked again on the next tick and could sign the user
    // back in.
    m_remembered_token.reset();
    m_account.reset();
    remember_token(std::nullopt);
}

void Session::stop() {
    // Has to come before m_stopped, because log_out_on_server() does nothing once that is set and
    // the waiting session would stay open on the server.
    discard_pending_switch();
    m_stopped = true;
    m_session_check_timer->stop();
}

void Session::apply_account_roles() {
    if (!m_account)
        return;
    const QString own_role = m_account->own.role;
    const QString partner_role = m_account->partner.role;
    // A role that names no skin leaves the one on the pet unchanged; the two sides are decided
    // separately.
    if (const std::optional<Skin> skin = skin_from_text(own_role))
        m_pet->show_own_skin(*skin);
    if (const std::optional<Skin> skin = skin_from_text(partner_role))
        m_pet->show_partner_skin(*skin);
}

// Pushes both people's statuses and animations again from m_account, so a caller replaces the
// account first, as change_own_status() does.
void Session::apply_account_statuses() {
    if (!m_account)
        return;
    m_pet->use_custom_statuses(m_account->own.custom_statuses, m_account->partner.custom_statuses);
    m_pet->use_state_animations(m_account->own.state_animations, m_account->partner.state_animations);
    m_pet->show_own_status(m_account->own.status);
    m_pet->show_partner_status(m_account->partner.status, false);
}

QString Session::account_cache_dir(const QString &kind) const {
    // Needs the token and the account together; with either absent, the folder is the shared
    // "guest" one.
    const QString name = m_token && m_account ? cache_account(m_account->name) : QStringLiteral("guest");
    try {
        return user_data_dir() + QLatin1Char('/') + kind + QLatin1Char('/') + name;
    } catch (const ValueError &) {
        // The data folder went away and cannot be made again: nothing is cached, nothing found.
        return {};
    }
}

// --- the user's own status and avatar ---

void Session::change_own_status(const QString &code) {
    if (!signed_in())
        return;
    // A second change during a running one is refused with a notice, not queued.
    if (m_status_change_running) {
        emit account_change_refused(STATUS_UPDATING.text, STATUS_UPDATING.duration_ms);
        return;
    }
    m_status_change_running = true;
    ApiClient *api = &m_api;
    const QString token = *m_token;
    run_in_background(
        this, this, [api, token, code] { return account_call([&] { return api->set_status(token, code); }); },
        [this, token](AccountAnswer answer) {
            // Cleared before the early returns below, so a failed or outdated answer cannot block
            // later changes.
            m_status_change_running = false;
            if (!answer.record) {
                emit account_change_refused(STATUS_UPDATE_FAILED.text + answer.error,
                                            STATUS_UPDATE_FAILED.duration_ms);
                return;
            }
            // The token copied at the start identifies the session that asked. If another runs by
            // now, the answer is dropped without a notice, whereas a failure above is reported
            // whichever session runs.
            if (!m_token || *m_token != token || !answer.record->is_object())
                return;
            // The answer replaces the whole account, partner's side included, so everything
            // derived from it is shown again.
            m_account = Account::from_record(*answer.record);
            apply_account_statuses();
            emit own_status_changed();
        });
}

// Returns true once the job is started, not once the avatar has changed; the result comes later
// through the signals.
bool Session::change_avatar(const QString &choice) {
    if (!signed_in() || m_avatar_change_running)
        return false;
    m_avatar_change_running = true;
    ApiClient *api = &m_api;
    const QString token = *m_token;
    run_in_background(
        this, this,
        [api, token, choice] {
            return account_call([&]() -> Json {
                const QString path = QStringLiteral("/api/me/avatar");
                if (choice.isEmpty())
                    return api->request(QStringLiteral("DELETE"), path, token);
                RequestOptions options;
                options.timeout_seconds = 30;
                // The prefix is cut off before sending: with "meme:" as prefix, "meme:abc" sends
                // "abc".
                if (choice.startsWith(REACTION_CHOICE_PREFIX)) {
                    options.json =
                        Json::object({{REACTION_ID_KEY, ustr(choice.mid(REACTION_CHOICE_PREFIX.size()))}});
                } else if (AvatarPresets::contains(choice)) {
                    options.json = Json::object({{"avatar_id", ustr(choice)}});
                } else {
                    // Thrown inside account_call(), so an unknown choice sends no request and
                    // comes back as an ordinary refusal with this text.
                    throw ValueError(AVATAR_PRESET_ONLY_TEXT);
                }
                return api->request(QStringLiteral("PUT"), path, token, options);
            });
        },
        [this, token](AccountAnswer answer) {
            if (!answer.record) {
                emit account_change_refused(answer.error, AVATAR_UPDATE_FAILED_MS);
            } else if (m_token && *m_token == token && m_account) {
                // Cleared first, so an answer with no avatar, or an empty one, leaves the account
                // without one.
                m_account->own.avatar = std::nullopt;
                const QString avatar = json_text(json_member(*answer.record, "avatar"));
                if (!avatar.isEmpty())
                    m_account->own.avatar = avatar;
                emit own_avatar_changed();
            }
            // Cleared after the result signals but before `avatar_change_settled`, so a receiver
            // of that last signal can start the next change, while one that tries from an earlier
            // signal gets false.
            m_avatar_change_running = false;
            emit avatar_change_settled();
        });
    return true;
}

} // namespace lintor

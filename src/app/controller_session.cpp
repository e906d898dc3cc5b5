// Session and account lifecycle: restoring the remembered session, turning a website grant into a
// desktop session, the background check, the server ending a session, and the three account
// states with their chat page and realtime worker.
#include "app/application_controller.h"

#include "app/settings.h"

#include "app/main_window.h"
#include "app/session_validation_worker.h"
#include "common/protocol.h"
#include "common/vocabulary.h"
#include "net/api_client.h"
#include "net/api_error.h"
#include "net/realtime_worker.h"
#include "pet/pet_window.h"
#include "reactions/meme_matcher.h"
#include "store/credential_store.h"
#include "store/local_store.h"
#include "widgets/image_viewer.h"
#include "windows/chat_entry.h"
#include "windows/chat_page.h"

#include <QStackedWidget>
#include <QThread>
#include <QTimer>

namespace lintor {
namespace {

// Builds the label list in the map's iteration order. A value that is not an object, such as null,
// gives an empty list, so applying a record without custom labels clears those of the record
// before it.
StatusLabels status_labels(const Json &map) {
    StatusLabels labels;
    if (!map.is_object())
        return labels;
    for (auto it = map.begin(); it != map.end(); ++it)
        labels.append({qstr(it.key()), json_text(it.value())});
    return labels;
}

// Takes only string values: get<std::string>() throws on any other type, so one odd entry is
// skipped instead of failing the whole record. {"a": "x.gif", "b": null} gives the single override
// a.
StateGifOverrides state_gif_overrides(const Json &map) {
    StateGifOverrides overrides;
    if (!map.is_object())
        return overrides;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().is_string())
            overrides.insert(qstr(it.key()), qstr(it.value().get<std::string>()));
    }
    return overrides;
}

// A value that normalize_status does not accept becomes an empty string, which the callers hand to
// the pet's profile in place of a code.
QString status_code_of(const Json &value) {
    return normalize_status(json_text(value)).value_or(QString());
}

} // namespace

QString ApplicationController::own_id_text() const {
    return json_text(json_member(m_user, "id"));
}

// Key under which the local store keeps this conversation. open_chat_session reads both the
// history and the last server sequence with it, so the two must keep using the same form.
QString ApplicationController::conversation_id_text() const {
    return conversation_key(json_member(m_user, "conversation_id"));
}

// Answers from the account record held in m_user, so the result changes only when that record is
// replaced. A null id and an id with empty text both count as having no partner.
bool ApplicationController::has_partner() const {
    const Json &conversation = json_member(m_user, "conversation_id");
    return !conversation.is_null() && !json_text(conversation).isEmpty();
}

// With a remembered token no account state is set here: the answer comes later, through
// _on_session_validated or one of the failure slots. Only a start without a token becomes a guest
// at once.
void ApplicationController::restore_session() {
    if (m_token) {
        _validate_session(*m_token, QStringLiteral("restore"));
        return;
    }
    m_pet->profile().set_account_state(AccountState::guest);
}

// Runs one validation at a time. A request made meanwhile is parked in m_pending_auth, which has
// room for one pair, so a later request replaces an earlier one. The background checks test for a
// running worker before they call this and so do not push out a parked sign-in.
void ApplicationController::_validate_session(const QString &token, const QString &source) {
    if (m_session_validation_worker) {
        m_pending_auth = std::make_pair(token, source);
        return;
    }
    auto *worker = new SessionValidationWorker(m_api.get(), token, source, this);
    // The source text travels with the worker and comes back in validated and failed, where it
    // selects the branch: "restore", "activation" or "realtime". The unauthorized signal is
    // handled by token alone.
    m_session_validation_worker = worker;
    connect(worker, &SessionValidationWorker::validated, this, &ApplicationController::_on_session_validated);
    connect(worker, &SessionValidationWorker::failed, this,
            &ApplicationController::_on_session_validation_failed);
    connect(worker, &SessionValidationWorker::unauthorized, this,
            &ApplicationController::_on_realtime_session_expired);
    connect(worker, &QThread::finished, this, &ApplicationController::_finish_session_validation);
    worker->start();
}

void ApplicationController::_finish_session_validation() {
    if (m_session_validation_worker) {
        // This slot runs on the worker's own finished signal, so the object is only scheduled for
        // deletion. The pointer must be null before the parked request starts, or
        // _validate_session would park it again.
        m_session_validation_worker->deleteLater();
        m_session_validation_worker = nullptr;
    }
    if (m_pending_auth && !m_quitting) {
        // The pair is copied out and the slot emptied before the new worker starts; otherwise the
        // same request would run again when that worker finishes.
        const auto [token, source] = *m_pending_auth;
        m_pending_auth.reset();
        _validate_session(token, source);
    }
}

// A "realtime" result is a background check of the session already in use and tries to leave the
// chat running. The other sources go through the full sign-in. Each path ends with
// session_settled, including the one that drops the result.
void ApplicationController::_on_session_validated(const QString &token, const Json &record,
                                                  const QString &source) {
    if (source == QLatin1String("realtime")) {
        // The user may have logged out or signed in with another token while the check was under
        // way. Its record then belongs to an old session and must not overwrite m_user.
        if (!m_token || token != *m_token) {
            emit session_settled();
            return;
        }
        // A changed conversation counts as a change too. When user 7 goes from no conversation to
        // conversation 12, the ids match but the keys differ, and on_authenticated opens the chat.
        const bool same_account =
            m_user.is_object() &&
            json_text(json_member(m_user, "id")) == json_text(json_member(record, "id")) &&
            conversation_key(json_member(m_user, "conversation_id")) ==
                conversation_key(json_member(record, "conversation_id"));
        if (!same_account) {
            on_authenticated(token, record);
        } else {
            // Same user and same conversation: the record is refreshed in place, so the chat page
            // and the realtime worker stay as they are.
            m_user = record;
            apply_account_roles();
            apply_chat_avatars();
            apply_account_statuses();
        }
        emit session_settled();
        return;
    }
    on_authenticated(token, record);
    if (source == QLatin1String("activation"))
        m_pet->bubble().show_temporary_notice(QStringLiteral("登录成功"), 2500);
    emit session_settled();
}

// Only a failed "restore" forgets the token. A failed "activation" shows a notice and leaves the
// current session as it was, and a failed "realtime" check changes nothing.
void ApplicationController::_on_session_validation_failed(const QString &source, const QString &message) {
    Q_UNUSED(message)
    if (source == QLatin1String("restore")) {
        m_token.reset();
        remember_token(std::nullopt);
        m_pet->profile().set_account_state(AccountState::guest);
        m_pet->bubble().show_temporary_notice(QStringLiteral("登录已失效，需要互动时请重新登录"), 4000);
    } else if (source == QLatin1String("activation")) {
        m_pet->bubble().show_temporary_notice(QStringLiteral("官网授权失败，请重新登录"), 4000);
    }
    emit session_settled();
}

// The refused token is compared with the current one, so a late refusal of an old token cannot end
// the session that replaced it. logout() shows a notice of its own, so the reason for the forced
// end is shown after it.
void ApplicationController::_on_realtime_session_expired(const QString &token) {
    if (m_token && token == *m_token) {
        logout();
        m_pet->bubble().show_temporary_notice(QStringLiteral("账号已在其他设备登录或授权已失效，请重新登录"),
                                              10000);
    }
    emit session_settled();
}

// Leaves a session alone while its realtime worker runs. Without one, the check asks the server
// directly; a refusal arrives at _on_realtime_session_expired, a new record at
// _on_session_validated.
void ApplicationController::check_inactive_session() {
    if (!m_token || !m_user.is_object() || m_session_validation_worker)
        return;
    if (m_realtime && m_realtime->isRunning())
        return;
    _validate_session(*m_token, QStringLiteral("realtime"));
}

void ApplicationController::remember_token(const std::optional<QString> &token) {
    if (token)
        m_credentials->save_token(*token);
    else
        m_credentials->clear_token();
}

void ApplicationController::stop_ack_timers() {
    for (QTimer *timer : std::as_const(m_ack_timers)) {
        // Deletion waits for the event loop, so a timer that was not stopped could still fire
        // before it is gone.
        timer->stop();
        timer->deleteLater();
    }
    m_ack_timers.clear();
}

void ApplicationController::remove_chat_page() {
    if (!m_chat_page)
        return;
    // removeWidget takes the page out of the stack but does not delete it. Clearing m_chat_page at
    // once makes the null checks elsewhere hold while the old page still waits for deletion.
    m_stack->removeWidget(m_chat_page);
    m_chat_page->deleteLater();
    m_chat_page = nullptr;
}

// Takes over a validated token and record. The comparison with the old account must come before
// m_user is replaced, and the new record must be in place before the apply methods and
// open_chat_session, which all read m_user.
void ApplicationController::on_authenticated(const QString &token, const Json &record) {
    // Coming from the guest state is not a change, as there is no old record: null to 7 gives
    // false, 7 to 9 gives true.
    const bool account_changes =
        m_user.is_object() && json_text(json_member(m_user, "id")) != json_text(json_member(record, "id"));
    const Json &conversation = json_member(record, "conversation_id");
    const bool bound = !conversation.is_null() && !json_text(conversation).isEmpty();
    // For the same account with a partner nothing is torn down here. open_chat_session replaces
    // the page and the worker itself, and the running acknowledgement timers are kept.
    if (account_changes || !bound) {
        _stop_realtime();
        stop_ack_timers();
        remove_chat_page();
    }
    if (account_changes) {
        // Unread marks, the last message id and an open image belong to the previous account and
        // must not show under the new one.
        m_pet->reset_session();
        clear_unread();
        m_latest_remote_message_id.clear();
        m_image_viewer->hide();
    }
    m_token = token;
    m_meme_matcher->set_auth_token(token);
    // A zero delay runs the refresh from the event loop, after the sign-in below is complete.
    QTimer::singleShot(0, this, &ApplicationController::refresh_meme_catalog);

    m_user = record;
    apply_account_roles();
    apply_account_statuses();
    remember_token(token);

    if (bound) {
        m_pet->profile().set_account_state(AccountState::bound);
        open_chat_session();
    } else {
        m_pet->profile().set_account_state(AccountState::unbound);
        m_window->hide();
        m_pet->show();
        m_pet->bubble().show_temporary_notice(QStringLiteral("账号已登录，邀请 TA 后就能一起互动啦"), 4000);
    }
    update_tray_menu();
}

// A role that skin_from_text does not know leaves the present skin unchanged.
void ApplicationController::apply_account_roles() {
    if (!m_user.is_object())
        return;
    const QString own_role = json_text(json_member(m_user, "own_role"));
    const QString partner_role = json_text(json_member(m_user, "partner_role"));
    if (const std::optional<Skin> skin = skin_from_text(own_role))
        m_pet->profile().set_own_skin(*skin);
    if (const std::optional<Skin> skin = skin_from_text(partner_role))
        m_pet->profile().set_partner_skin(*skin);
}

void ApplicationController::apply_account_statuses() {
    if (!m_user.is_object())
        return;
    m_pet->profile().set_own_custom_statuses(status_labels(json_member(m_user, "own_custom_statuses")));
    m_pet->profile().set_partner_custom_statuses(
        status_labels(json_member(m_user, "partner_custom_statuses")));
    m_pet->profile().set_state_gif_overrides(state_gif_overrides(json_member(m_user, "own_state_gifs")),
                                             state_gif_overrides(json_member(m_user, "partner_state_gifs")));
    m_pet->profile().set_own_status(status_code_of(json_member(m_user, "own_status")));
    m_pet->profile().set_partner_status(status_code_of(json_member(m_user, "partner_status")), false);
}

// Builds the page, fills it from the local store and only then starts the realtime worker, so
// stored messages are in place before live ones arrive. Needs a token and an account record;
// without them it does nothing.
void ApplicationController::open_chat_session() {
    if (!m_user.is_object() || !m_token)
        return;
    // Any earlier worker and page go first, so a repeated sign-in does not leave two connections
    // or two pages.
    _stop_realtime();
    remove_chat_page();

    auto *page = new ChatPage();
    m_chat_page = page;
    page->set_own_user_id(json_integer(json_member(m_user, "id")).value_or(0));
    // Has an effect only because m_chat_page is already set; apply_chat_avatars returns early
    // without a page.
    apply_chat_avatars();
    connect(page, &ChatPage::send_requested, this, [this](const QString &text) { send_message(text); });
    connect(page, &ChatPage::reply_send_requested, this,
            [this](const QString &text, const QString &reply_to) { send_message(text, reply_to); });
    connect(page, &ChatPage::retry_requested, this, &ApplicationController::retry_message);
    connect(page, &ChatPage::typing_changed, this, &ApplicationController::on_local_typing);
    connect(page, &ChatPage::conversation_viewed, this, &ApplicationController::clear_unread);
    connect(page, &ChatPage::image_open_requested, this, &ApplicationController::open_local_image);
    connect(page, &ChatPage::image_file_requested, this, &ApplicationController::send_dropped_image);
    connect(page, &ChatPage::local_file_requested, this, &ApplicationController::send_dropped_file);
    connect(page, &ChatPage::remote_image_requested, this, &ApplicationController::send_remote_image);
    connect(page, &ChatPage::link_requested, this, &ApplicationController::send_link_message);
    connect(page, &ChatPage::avatar_selected, this, &ApplicationController::update_avatar);
    // An empty choice stands for the reset: update_avatar hands it to its worker like any other
    // choice.
    connect(page, &ChatPage::avatar_reset_requested, this, [this] { update_avatar(QString()); });
    // A page made while an update is in progress starts with sending disabled.
    page->set_sending_enabled(!m_update_in_progress);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);

    ChatEntrySource source;
    source.own_user_id = page->own_user_id();
    source.partner_role = json_text(json_member(m_user, "partner_role"));
    page->add_history(m_store->history(conversation_id_text()), source);

    m_sync_result_seen = false;
    // The frame handler keeps its own copy of the token. A frame still queued after a logout or a
    // switch to another token no longer matches m_token and is dropped instead of landing in the
    // wrong session.
    const QString worker_token = *m_token;
    auto *worker = new RealtimeWorker(m_config.ws_url(), worker_token,
                                      m_store->last_server_seq(conversation_id_text()), this);
    m_realtime = worker;
    connect(worker, &RealtimeWorker::event_received, this, [this, worker_token](const Json &frame) {
        if (m_token && *m_token == worker_token)
            on_realtime_event(frame);
    });
    connect(worker, &RealtimeWorker::connection_changed, this, &ApplicationController::on_connection_changed);
    connect(worker, &RealtimeWorker::connection_error, this, &ApplicationController::on_connection_error);
    worker->start();

    // Signing in leaves only the pet on screen. The chat window appears when show_chat asks for
    // it.
    m_window->hide();
    m_pet->show();
}

// The guest's status and state GIFs come from the local settings, not from an account. The empty
// second argument removes the partner's overrides.
void ApplicationController::reset_pet_to_guest() {
    m_pet->profile().set_account_state(AccountState::guest);
    m_pet->profile().set_own_skin(Skin::brown);
    m_pet->profile().set_own_status(status_code_of(read_setting(*m_store, settings::GUEST_STATUS)));
    m_pet->profile().set_state_gif_overrides(
        state_gif_overrides(read_setting(*m_store, settings::GUEST_STATE_GIFS)), {});
}

// Ends the session locally without waiting for the server. It is used both for the user's own
// logout and when the server has refused the token.
void ApplicationController::logout() {
    if (m_token) {
        // Fire and forget: the local logout is complete whatever the server answers.
        ApiClient *api = m_api.get();
        // Copied because m_token is reset below while the background request may still be running.
        const QString token = *m_token;
        start_background([api, token] {
            try {
                api->request(QStringLiteral("POST"), QStringLiteral("/api/auth/logout"), token);
            } catch (const std::exception &) {
            }
        });
    }
    _stop_realtime();
    stop_ack_timers();
    m_token.reset();
    // A JSON null makes the is_object() checks throughout the controller treat the user as signed
    // out.
    m_user = nullptr;
    m_meme_matcher->set_auth_token(std::nullopt);
    m_latest_remote_message_id.clear();
    remember_token(std::nullopt);
    m_unread = 0;
    m_pet->presence().set_unread(0);

    // The general reset comes first, so that the guest's stored status and GIFs are applied last
    // and remain.
    m_pet->reset_session();
    reset_pet_to_guest();
    m_pet->show();
    remove_chat_page();
    m_window->hide();
    m_pet->bubble().show_temporary_notice(QStringLiteral("已退出账号，桌宠会继续陪着你"), 3000);
    update_tray_menu();
}

void ApplicationController::on_connection_changed(bool connected) {
    if (m_chat_page)
        m_chat_page->set_connection_text(connected ? QStringLiteral("已连接") : QStringLiteral("正在重连…"));
    // Presence travels on this channel: while it is down, the partner's last known presence says
    // nothing any more. Back up, the server's snapshot tells it anew.
    m_pet->presence().set_connection_lost(!connected);
}

void ApplicationController::on_connection_error(const ConnectionFailure &failure) {
    if (m_chat_page)
        m_chat_page->set_connection_text(QStringLiteral("陪伴连接失败：") + failure.text());
    // A failure without an HTTP status leaves the optional empty; it then equals none of the codes
    // and only the text is shown. A 401 starts a check of the token, while a 500 does not.
    const std::optional<int> status = failure.http_status;
    if (m_token && !m_session_validation_worker && (status == 401 || status == 403 || status == 502))
        _validate_session(*m_token, QStringLiteral("realtime"));
}

} // namespace lintor

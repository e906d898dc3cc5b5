/*
 * Answers the desktop client's HTTP requests and decides whether a WebSocket upgrade may go ahead.
 * handle() picks the handler by path; the account routes first resolve the bearer token to an
 * Account, which is then passed along as a snapshot. Handlers that change something validate
 * first, store through AccountStore or StateAnimationSettings, and then have the hub announce the
 * change. Refusals leave either as a returned reply or as a thrown UserError, which handle() does
 * not catch, so its caller has to turn those into replies.
 */
#include "server/api_service.h"

#include "common/avatar_presets.h"
#include "common/constants.h"
#include "common/protocol.h"
#include "common/vocabulary.h"
#include "server/credentials.h"
#include "server/request_util.h"
#include "server/user_error.h"

#include <QUrlQuery>

#include <cstring>

namespace lintor::server {
namespace {

// One text for a token that is unknown or ended and for an account that no longer exists, so the
// client handles them alike.
const QString SESSION_ENDED = QStringLiteral("登录已失效，请重新登录");
constexpr int MAX_BODY_BYTES = 64 * 1024;

HttpReply method_not_allowed() {
    return HttpReply::detail(405, QStringLiteral("不支持的请求方法"));
}

} // namespace

ApiService::ApiService(AccountStore &accounts, SessionStore &sessions, RealtimeHub &hub,
                       const ReactionLibrary &reactions)
    : m_accounts(accounts), m_sessions(sessions), m_hub(hub), m_reactions(reactions),
      m_state_animations(accounts) {}

// The order of the tests matters: "/ws" lies outside "/api/" and has to be matched before that
// prefix is required, and the size limit applies before a handler parses the body. A body of 65536
// bytes passes, 65537 gives 413.
HttpReply ApiService::handle(const QHttpServerRequest &request) {
    const QString path = request.url().path();
    if (path == QLatin1String("/ws"))
        return websocket(request);
    if (!path.startsWith(QLatin1String("/api/")))
        return HttpReply::detail(404, QStringLiteral("接口不存在"));
    if (request.body().size() > MAX_BODY_BYTES)
        return HttpReply::detail(413, QStringLiteral("请求内容太大"));

    if (path == QLatin1String("/api/health"))
        return HttpReply::json(200, Json{{"status", "ok"}, {"version", ustr(CLIENT_VERSION)}});
    // This route and logout come before signed_in() because they deal with the token themselves:
    // here it is a grant and not yet a session, and logout ends the session it names.
    if (path == QLatin1String("/api/auth/desktop-session"))
        return request.method() == Method::Post ? desktop_session(request) : method_not_allowed();
    if (path == QLatin1String("/api/auth/logout"))
        return request.method() == Method::Post ? logout(request) : method_not_allowed();

    // Unknown paths are refused before the token is looked at, so "/api/menu" gives 404 with or
    // without a session. The slash in the prefix keeps such names from passing as "/api/me".
    if (path != QLatin1String("/api/me") && !path.startsWith(QLatin1String("/api/me/")))
        return HttpReply::detail(404, QStringLiteral("接口不存在"));
    const Account account = signed_in(request);
    if (path == QLatin1String("/api/me"))
        return request.method() == Method::Get ? HttpReply::json(200, m_accounts.record(account))
                                               : method_not_allowed();
    if (path == QLatin1String("/api/me/status"))
        return status(request, account);
    if (path == QLatin1String("/api/me/avatar"))
        return avatar(request, account);
    // Hands on what follows the prefix: "/api/me/state-gifs/custom/x" becomes "/custom/x", and the
    // bare path becomes an empty string.
    if (path == QLatin1String("/api/me/state-gifs") || path.startsWith(QLatin1String("/api/me/state-gifs/")))
        return state_animations(request, account, path.mid(int(strlen("/api/me/state-gifs"))));
    return HttpReply::detail(404, QStringLiteral("接口不存在"));
}

// Makes no connection itself, just the verdict. The refusals go from the request's form (400)
// through the session (401) and the pairing (403) to the connection limit (503), so the client
// learns the most basic obstacle first.
HttpReply ApiService::websocket(const QHttpServerRequest &request) {
    if (!RequestUtil::is_websocket_upgrade(request))
        return HttpReply::detail(400, QStringLiteral("这里只接受 WebSocket 连接"));
    // Fully decoded, because percent escapes left in the text would make it differ from the token
    // that was issued.
    const QString token =
        QUrlQuery(request.url()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const std::optional<qint64> id = m_sessions.account_for(token, SessionStore::Kind::Desktop);
    const std::optional<Account> account = id ? m_accounts.find(*id) : std::nullopt;
    if (!account)
        return HttpReply::detail(401, SESSION_ENDED);
    // The channel carries one conversation. A desktop still showing one that was ended (the
    // partners unpaired) is told by this refusal to read its account record again.
    if (!account->conversation_id)
        return HttpReply::detail(403, QStringLiteral("还没有绑定另一半"));
    // Refused before the upgrade, so a client reconnecting in a loop costs no handshake; its
    // back-off brings it back, and a place is free again once one of the others closes.
    if (m_hub.connection_count(account->id) >= RealtimeHub::MAX_CONNECTIONS)
        return HttpReply::detail(503, QStringLiteral("连接太多了，请稍后再试"));
    return HttpReply::websocket_upgrade();
}

// Returns an account that exists or throws 401, so the routes behind it need no sign-in check of
// their own.
Account ApiService::signed_in(const QHttpServerRequest &request) const {
    const std::optional<qint64> id =
        m_sessions.account_for(RequestUtil::bearer_token(request), SessionStore::Kind::Desktop);
    const std::optional<Account> account = id ? m_accounts.find(*id) : std::nullopt;
    if (!account)
        throw UserError(401, SESSION_ENDED);
    return *account;
}

// Without a JSON body the result is an empty object, so the handler finds its fields missing and
// gives its own, more specific refusal. JSON of another kind, such as "[1]", is refused here.
Json ApiService::object_body(const QHttpServerRequest &request) {
    const std::optional<Json> body = RequestUtil::json_body(request);
    if (!body)
        return Json::object();
    if (!body->is_object())
        throw UserError(400, QStringLiteral("请求内容无效"));
    return *body;
}

// The new session is made first, as that call also reports the digests of the sessions it ended.
// Their open connections are then closed with a code of their own, so a replaced desktop can tell
// this from the 4401 of a logout.
QString ApiService::open_desktop_session(qint64 account_id) {
    const SessionStore::Replaced session = m_sessions.create_desktop_session(account_id);
    m_hub.close_sessions(session.ended_digests, 4409, "auth.replaced");
    return session.token;
}

HttpReply ApiService::desktop_session(const QHttpServerRequest &request) {
    // The secret of a bound grant travels in the body, never in an address or a header a proxy
    // might log; a body that is not a JSON object brings none.
    const std::optional<Json> body = RequestUtil::json_body(request);
    const QString nonce_secret = body ? json_text(json_member(*body, "desktop_nonce")) : QString();
    const std::optional<qint64> account =
        m_sessions.redeem_grant(RequestUtil::bearer_token(request), nonce_secret);
    // The grant is redeemed before the account is looked up, so a grant for an account that is
    // gone gets the same answer as an invalid one.
    if (!account || !m_accounts.find(*account))
        return HttpReply::detail(401, QStringLiteral("授权已失效，请重新登录"));
    // "grant_binding" tells the desktop that this server binds the website's grants to its nonce.
    return HttpReply::json(200, Json{{"token", ustr(open_desktop_session(*account))},
                                     {"token_type", "bearer"},
                                     {"grant_binding", true}});
}

HttpReply ApiService::logout(const QHttpServerRequest &request) {
    const QString token = RequestUtil::bearer_token(request);
    // The session ends before its connections are closed, so a client that reconnects at once with
    // the old token is already refused. A token that ends nothing returns here and leaves the hub
    // untouched.
    if (!m_sessions.end(token, SessionStore::Kind::Desktop))
        return HttpReply::detail(401, SESSION_ENDED);
    // The hub is given the digest and not the token, the same form in which open_desktop_session()
    // passes on replaced sessions.
    m_hub.close_sessions({Credentials::digest(token)}, 4401, "auth.expired");
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply ApiService::status(const QHttpServerRequest &request, const Account &account) {
    // Stays empty for DELETE, and set_status() takes an empty code as no status, so both methods
    // share the steps below.
    QString code;
    if (request.method() == Method::Put) {
        const Json body = object_body(request);
        const std::optional<QString> normalized =
            normalize_status(json_text(json_member(body, "status_code")));
        if (!normalized)
            throw UserError(400, QStringLiteral("不支持的状态"));
        // A custom code can be well formed and still not be among this account's own, which is a
        // 404 and not a 400.
        if (is_custom_status(*normalized) && !account.custom_statuses.contains(ustr(*normalized)))
            throw UserError(404, QStringLiteral("这个自定义状态不存在"));
        code = *normalized;
    } else if (request.method() != Method::Delete) {
        return method_not_allowed();
    }
    m_accounts.set_status(account.id, code);
    m_hub.announce_status(account.id);
    // Read again because `account` was loaded before the change and still holds the old status.
    return HttpReply::json(200, m_accounts.record(*m_accounts.find(account.id)));
}

// Turns the request into the avatar id to store, without storing it. Exactly one of the two fields
// may be set; with neither, the request falls through to the preset check and is refused there.
QString ApiService::chosen_avatar(const Json &body, const Account &account) const {
    const Json &preset = json_member(body, "avatar_id");
    const Json &reaction = json_member(body, "meme_id");
    if (!preset.is_null() && !reaction.is_null())
        throw UserError(400, QStringLiteral("请只选择一个头像"));
    if (!reaction.is_null()) {
        // Reaction ids travel as text or as a plain number.
        QString id;
        if (reaction.is_string())
            id = qstr(reaction.get<std::string>());
        else if (reaction.is_number_unsigned())
            id = QString::number(reaction.get<std::uint64_t>());
        if (!ReactionLibrary::is_valid_id(id))
            throw UserError(400, QStringLiteral("表情编号无效"));
        if (!m_reactions.reaction(id))
            throw UserError(404, QStringLiteral("这个表情不存在，换一个试试"));
        return AccountStore::reaction_avatar_id(id);
    }
    // Anything but text, a missing field included, counts as no preset and gets the same refusal
    // as an unknown preset id.
    const std::optional<AvatarPreset> chosen =
        preset.is_string() ? AvatarPresets::find(qstr(preset.get<std::string>())) : std::nullopt;
    if (!chosen)
        throw UserError(400, QStringLiteral("请选择系统内置头像"));
    // Presets belong to one role, which is also why AccountStore::set_role() clears the avatar.
    if (skin_text(chosen->role) != account.role)
        throw UserError(400, QStringLiteral("这个头像属于另一个角色，请选择自己角色的头像"));
    return chosen->id;
}

HttpReply ApiService::avatar(const QHttpServerRequest &request, const Account &account) {
    QString chosen;
    if (request.method() == Method::Put)
        chosen = chosen_avatar(object_body(request), account);
    else if (request.method() != Method::Delete)
        return method_not_allowed();
    // A copy carrying the new choice lets avatar_value() make the picture while the database still
    // holds the old one.
    Account updated = account;
    updated.avatar_id = chosen;
    // Made before anything is stored, so a picture that cannot be had leaves the old avatar.
    const Json value = m_accounts.avatar_value(updated);
    // Null is the expected value after DELETE, where the role's default applies; it means failure
    // only when an avatar was chosen.
    if (!chosen.isEmpty() && value.is_null())
        throw UserError(500, QStringLiteral("头像图片暂时不可用"));
    m_accounts.set_avatar(account.id, chosen);
    m_hub.announce_avatar(account.id);
    // Tells the client which kind was chosen: "meme:42" gives a null avatar_id and the meme_id
    // "42", a preset the reverse, and DELETE leaves both null.
    const bool reaction = chosen.startsWith(QLatin1String("meme:"));
    return HttpReply::json(200,
                           Json{{"avatar", value},
                                {"avatar_id", chosen.isEmpty() || reaction ? Json() : Json(ustr(chosen))},
                                {"meme_id", reaction ? Json(ustr(chosen.mid(5))) : Json()}});
}

// `rest` is empty or starts with a slash. The "/custom" routes are matched before the general one,
// so "custom" cannot be reached as the name of a state.
HttpReply ApiService::state_animations(const QHttpServerRequest &request, const Account &account,
                                       const QString &rest) {
    const Method method = request.method();
    if (rest.isEmpty())
        return method == Method::Get ? HttpReply::json(200, m_state_animations.configuration(account))
                                     : method_not_allowed();
    if (rest == QLatin1String("/custom"))
        return method == Method::Post
                   ? applied(account, m_state_animations.create_custom(account, object_body(request)))
                   : method_not_allowed();
    if (rest.startsWith(QLatin1String("/custom/"))) {
        // Skips the eight characters of "/custom/", so "/custom/abc" gives the code "abc".
        const QString code = rest.mid(8);
        if (method == Method::Put)
            return applied(account, m_state_animations.update_custom(account, code, object_body(request)));
        if (method == Method::Delete)
            return applied(account, m_state_animations.delete_custom(account, code));
        return method_not_allowed();
    }
    // Drops the leading slash. A single segment is taken as the state's name, and a deeper path
    // such as "/a/b" is a 404 whatever the method.
    const QString state = rest.mid(1);
    if (state.contains(QChar('/')))
        return HttpReply::detail(404, QStringLiteral("接口不存在"));
    if (method == Method::Put)
        return applied(account, m_state_animations.set_state(account, state, object_body(request)));
    if (method == Method::Delete)
        return applied(account, m_state_animations.reset_state(account, state));
    return method_not_allowed();
}

// The settings call is evaluated as the argument, so it has finished before anything is announced,
// and if it throws, nothing is. The two flags are independent: one change can send both
// announcements or neither.
HttpReply ApiService::applied(const Account &account, const StateAnimationSettings::Result &result) {
    if (result.appearance_changed)
        m_hub.announce_state_animations(account.id);
    if (result.status_changed)
        m_hub.announce_status(account.id);
    return HttpReply::json(200, result.payload);
}

} // namespace lintor::server

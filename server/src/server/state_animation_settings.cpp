/*
 * Lets an account choose which animation plays for each state and manage its own custom statuses.
 * Each change checks its input against the Account passed in, edits copies of that account's two
 * JSON maps and hands them to finish(), which stores them, reads the account again and builds the
 * reply from what was stored. Refusals are thrown as UserError with an HTTP status, and input is
 * checked before the first write. The result also tells the caller whether the status or the
 * appearance changed.
 */
#include "server/state_animation_settings.h"

#include "common/vocabulary.h"
#include "server/credentials.h"
#include "server/user_error.h"
#include "status/state_animation_catalog.h"

#include <QRegularExpression>

namespace lintor::server {
namespace {

// Links the two maps: custom_statuses is keyed by the bare code, state_animations by the prefixed
// key. The code "custom_ab" has its label under "custom_ab" and its animation under
// "status_custom_ab".
const QString STATUS_PREFIX = QStringLiteral("status_");

// Tests the form of the id alone: "meme:" followed by 1 to 64 letters, digits, underscores or
// hyphens. "meme:" by itself fails, and so does an id with a space inside.
bool is_reaction_choice(const QString &id) {
    static const QRegularExpression pattern(QStringLiteral("^meme:[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

// Only a JSON true counts; the number 1 or the text "true" leaves the status as it is.
bool activate_flag(const Json &body) {
    return json_member(body, "activate") == true;
}

// Counts whole characters, not UTF-16 units: an emoji outside the basic plane is two QChars but
// counts as one here.
qsizetype code_points(const QString &text) {
    return text.toUcs4().size();
}

// A label shows on both desktops and in the partner's timeline: controls and invisible format
// characters (direction overrides among them) would change how it and the text around it read.
bool has_hidden_characters(const QString &text) {
    // Walks code points, since format characters outside the basic plane would show up as
    // surrogate halves in a QChar loop.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// What the status dialog offers a skin, as the dialog reads it.
Json choices_json(const QString &skin) {
    Json list = Json::array();
    for (const StateAnimationChoice &choice : state_animation_choices(skin)) {
        Json states = Json::array();
        for (const QString &state : choice.states)
            states.push_back(ustr(state));
        list.push_back(Json{{"id", ustr(choice.id)},
                            {"label", ustr(choice.label)},
                            {"skin", ustr(choice.skin)},
                            {"source", ustr(choice.source)},
                            {"states", states}});
    }
    return list;
}

// The same test the client makes before it plays a chosen packaged animation.
bool is_builtin_choice(const QString &id, const QString &skin) {
    // A recommendation is judged by its own skin, without a look at the packaged list; other ids
    // must be in that list for the skin.
    if (const StateRecommendation *pick = find_state_recommendation(id))
        return pick->skin == skin;
    return builtin_state_animation_ids(skin).contains(id);
}

} // namespace

// The account store is held by reference and must outlive this object.
StateAnimationSettings::StateAnimationSettings(AccountStore &accounts) : m_accounts(accounts) {}

Json StateAnimationSettings::configuration(const Account &account) const {
    Json states = Json::array();
    for (const StateAnimationOption &option : STATE_ANIMATION_OPTIONS()) {
        states.push_back(Json{{"key", ustr(option.key)},
                              {"label", ustr(option.label)},
                              {"default_meme_id", ustr(builtin_state_animation(account.role, option.key))}});
    }
    // A custom status has no packaged default, so its own saved animation is reported as
    // default_meme_id.
    for (const auto &[code, label] : account.custom_statuses.items()) {
        const std::string key = ustr(STATUS_PREFIX) + code;
        states.push_back(Json{
            {"key", key}, {"label", label}, {"default_meme_id", json_member(account.state_animations, key)}});
    }
    // The account's role doubles as the skin name that selects the choices. With no status set,
    // active_status is JSON null, not an empty text.
    return Json{{"role", ustr(account.role)},
                {"overrides", account.state_animations},
                {"options", choices_json(account.role)},
                {"states", states},
                {"custom_statuses", account.custom_statuses},
                {"active_status", account.status_code.isEmpty() ? Json() : Json(ustr(account.status_code))}};
}

// Returns the trimmed id to store, or throws 400. A value that is not a string is treated as empty
// text, and a packaged animation must belong to the skin of the account's role.
QString StateAnimationSettings::checked_animation(const Account &account, const Json &value) const {
    const QString id = value.is_string() ? qstr(value.get<std::string>()).trimmed() : QString();
    if (is_reaction_choice(id) || is_builtin_choice(id, account.role))
        return id;
    throw UserError(400, QStringLiteral("请选择有效的表情"));
}

QString StateAnimationSettings::checked_label(const Json &value) const {
    const QString raw = value.is_string() ? qstr(value.get<std::string>()) : QString();
    // Has to run before simplified(), which turns inner tabs and line breaks into plain spaces and
    // would hide them from this test. Trimming first forgives such characters at the ends: "abc"
    // plus a newline passes, while "a", tab, "b" is refused.
    if (has_hidden_characters(raw.trimmed()))
        throw UserError(400, QStringLiteral("状态名称里有看不见的字符，请换个写法"));
    const QString label = raw.simplified();
    // Measured after simplified(), so a run of inner spaces counts as one: "a", three spaces, "b"
    // makes 3 characters. Text of spaces alone ends up empty and is refused.
    if (label.isEmpty() || code_points(label) > MAX_LABEL_CHARS)
        throw UserError(400, QStringLiteral("状态名称需为 1 到 8 个字"));
    return label;
}

StateAnimationSettings::Result StateAnimationSettings::set_state(const Account &account, const QString &state,
                                                                 const Json &body) {
    // A key shaped like a custom status must name one this account has; any other key must be a
    // known built-in state. Thus the key of a deleted custom status gets 404 and no animation is
    // saved for it.
    const bool custom = state.startsWith(STATUS_PREFIX) && is_custom_status(state.mid(STATUS_PREFIX.size()));
    if (custom ? !account.custom_statuses.contains(ustr(state.mid(STATUS_PREFIX.size())))
               : !is_state_animation_key(state))
        throw UserError(404, QStringLiteral("不支持的状态"));
    Json state_animations = account.state_animations;
    state_animations[ustr(state)] = ustr(checked_animation(account, json_member(body, "meme_id")));
    // Only "status_" keys stand for a status that can be put in use. For other states the flag is
    // ignored, and the reply says activated false.
    const QString activate =
        activate_flag(body) && state.startsWith(STATUS_PREFIX) ? state.mid(STATUS_PREFIX.size()) : QString();
    return finish(account.id, state_animations, account.custom_statuses, activate,
                  Json{{"activated", !activate.isEmpty()}});
}

StateAnimationSettings::Result StateAnimationSettings::reset_state(const Account &account,
                                                                   const QString &state) {
    // Custom statuses are refused here, as they have no packaged default to fall back on;
    // delete_custom removes their animation.
    if (!is_state_animation_key(state))
        throw UserError(404, QStringLiteral("不支持的状态"));
    Json state_animations = account.state_animations;
    // Erasing the override is the reset: configuration() still lists the packaged default for this
    // state.
    state_animations.erase(ustr(state));
    return finish(account.id, state_animations, account.custom_statuses, {}, Json{{"activated", false}});
}

StateAnimationSettings::Result StateAnimationSettings::create_custom(const Account &account,
                                                                     const Json &body) {
    const QString label = checked_label(json_member(body, "label"));
    const QString animation = checked_animation(account, json_member(body, "meme_id"));
    // Tested after the label and animation, so a bad field is reported as 400 even when the list
    // is full.
    if (account.custom_statuses.size() >= size_t(MAX_CUSTOM_STATUSES))
        throw UserError(409, QStringLiteral("已经有 8 个自定义状态啦，可以先编辑或删除一个"));
    QString code;
    // Draws again if the account already uses the code, as a repeat would overwrite that status's
    // label and animation.
    do {
        code = QStringLiteral("custom_") + Credentials::random_hex(16);
    } while (account.custom_statuses.contains(ustr(code)));
    Json custom_statuses = account.custom_statuses;
    custom_statuses[ustr(code)] = ustr(label);
    Json state_animations = account.state_animations;
    state_animations[ustr(STATUS_PREFIX + code)] = ustr(animation);
    const bool activate = activate_flag(body);
    return finish(account.id, state_animations, custom_statuses, activate ? code : QString(),
                  Json{{"saved_state", ustr(STATUS_PREFIX + code)}, {"activated", activate}});
}

StateAnimationSettings::Result StateAnimationSettings::update_custom(const Account &account,
                                                                     const QString &code, const Json &body) {
    if (!account.custom_statuses.contains(ustr(code)))
        throw UserError(404, QStringLiteral("这个自定义状态不存在"));
    const QString label = checked_label(json_member(body, "label"));
    const QString animation = checked_animation(account, json_member(body, "meme_id"));
    Json custom_statuses = account.custom_statuses;
    custom_statuses[ustr(code)] = ustr(label);
    Json state_animations = account.state_animations;
    state_animations[ustr(STATUS_PREFIX + code)] = ustr(animation);
    const bool activate = activate_flag(body);
    // Renaming the status in use changes what the partner's timeline would call it.
    const bool relabelled =
        account.status_code == code && json_member(account.custom_statuses, ustr(code)) != ustr(label);
    return finish(account.id, state_animations, custom_statuses, activate ? code : QString(),
                  Json{{"saved_state", ustr(STATUS_PREFIX + code)}, {"activated", activate}}, relabelled);
}

StateAnimationSettings::Result StateAnimationSettings::delete_custom(const Account &account,
                                                                     const QString &code) {
    if (!account.custom_statuses.contains(ustr(code)))
        throw UserError(404, QStringLiteral("这个自定义状态不存在"));
    Json custom_statuses = account.custom_statuses;
    custom_statuses.erase(ustr(code));
    Json state_animations = account.state_animations;
    // The animation goes along with the label, or its key would linger in the overrides with no
    // status behind it.
    state_animations.erase(ustr(STATUS_PREFIX + code));
    bool cleared = false;
    // Clearing must come before finish(), which reads the account again: the reply then shows no
    // active status instead of the deleted code.
    if (account.status_code == code) {
        m_accounts.set_status(account.id, {});
        cleared = true;
    }
    return finish(account.id, state_animations, custom_statuses, {}, Json{{"activated", false}}, cleared);
}

// Shared last step of each change. The maps passed in are the complete new ones, not differences,
// so callers start from a copy of the account's current maps.
StateAnimationSettings::Result StateAnimationSettings::finish(qint64 account_id, const Json &state_animations,
                                                              const Json &custom_statuses,
                                                              const QString &activate_code, const Json &extra,
                                                              bool status_changed) {
    m_accounts.set_appearance(account_id, state_animations, custom_statuses);
    if (!activate_code.isEmpty()) {
        m_accounts.set_status(account_id, activate_code);
        // Activation reports a status change even if that status was already in use; otherwise the
        // caller's own flag stands.
        status_changed = true;
    }
    // Read again after the writes, so the payload shows the stored state and not the caller's
    // older Account.
    const std::optional<Account> updated = m_accounts.find(account_id);
    if (!updated)
        throw UserError(404, QStringLiteral("账号不存在"));
    Result result;
    result.payload = configuration(*updated);
    // Added last, so a key in extra would replace a configuration key of the same name.
    for (const auto &[key, value] : extra.items())
        result.payload[key] = value;
    result.status_changed = status_changed;
    result.appearance_changed = true;
    return result;
}

} // namespace lintor::server

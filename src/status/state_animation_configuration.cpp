/*
 * Turns a server answer, or a guest's local overrides, into a checked configuration for the status
 * animation editor. from_json first insists on an object with a known role, then filters
 * overrides, options, custom statuses and states one entry at a time, so a bad entry costs only
 * itself. for_guest builds the same structure from the local catalog, and with_guest_choice makes
 * a changed copy through it. The lookups at the end scan the resulting lists by key or id.
 */
#include "status/state_animation_configuration.h"

#include "common/vocabulary.h"

#include <QRegularExpression>
#include <QSet>

namespace lintor {
namespace {

const QString STATUS_PREFIX = QStringLiteral("status_");
// More states than the built-in ones and the custom statuses together is junk; it is cut here.
constexpr int MAX_STATES = 64;
// Further options are ignored once this many have been accepted; rejected entries do not count
// towards it.
constexpr int MAX_OPTIONS = 64;

// Characters that have no place in a name shown on both desktops: controls, and the invisible
// format characters (direction overrides among them) that would change how the text around reads.
bool has_hidden_characters(const QString &text) {
    // The text is walked by code point, because a character outside the basic plane is two UTF-16
    // units and neither half has the category of the whole.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Absent for a value of any other type, which lets callers tell a wrong type from an empty string.
std::optional<QString> text_member(const Json &object, std::string_view key) {
    const Json &value = json_member(object, key);
    if (!value.is_string())
        return std::nullopt;
    return qstr(value.get<std::string>());
}

bool is_state_key(const QString &key) {
    return is_state_animation_key(key) || is_custom_state_key(key);
}

} // namespace

bool is_custom_state_key(const QString &key) {
    // The prefix is cut off before the check, since is_custom_status takes the bare code:
    // "status_custom_…" is tested as "custom_…".
    return key.startsWith(STATUS_PREFIX) && is_custom_status(key.mid(STATUS_PREFIX.size()));
}

std::optional<QString> custom_status_name_problem(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("先填状态名称，再挑一张喜欢的表情吧");
    if (has_hidden_characters(trimmed))
        return QStringLiteral("状态名称里有看不见的字符，请换个写法");
    // Counts code points, not UTF-16 units: eight emoji of one code point each pass, although
    // QString::size() would report 16 for those outside the basic plane.
    if (trimmed.toUcs4().size() > MAX_CUSTOM_STATUS_NAME_CHARS)
        return QStringLiteral("状态名称最多 %1 个字").arg(MAX_CUSTOM_STATUS_NAME_CHARS);
    return std::nullopt;
}

std::optional<StateAnimationConfiguration> StateAnimationConfiguration::from_json(const Json &payload) {
    if (!payload.is_object())
        return std::nullopt;
    const std::optional<QString> role_text = text_member(payload, "role");
    const std::optional<Skin> role = role_text ? skin_from_text(*role_text) : std::nullopt;
    if (!role)
        return std::nullopt;
    StateAnimationConfiguration configuration;
    configuration.role = *role;

    for (const auto &[key, id] :
         state_animation_overrides(json_member(payload, "overrides")).asKeyValueRange()) {
        // The id is not compared with the options, because an override may also name a reaction
        // that is not among them. A blank id is dropped, so a missing key means the default.
        if (is_state_key(key) && !id.trimmed().isEmpty())
            configuration.overrides.insert(key, id);
    }
    const Json &options = json_member(payload, "options");
    if (options.is_array()) {
        for (const Json &entry : options) {
            const std::optional<QString> id = text_member(entry, "id");
            const std::optional<QString> label = text_member(entry, "label");
            if (!id || id->isEmpty() || !label || configuration.options.size() >= MAX_OPTIONS)
                continue;
            // Skin and source are filled in locally, whatever the entry says, and the list of
            // states stays empty because it is not read from the answer.
            configuration.options.append({*id, *label, skin_text(*role), QStringLiteral("builtin"), {}});
        }
    }
    for (const auto &[code, label] : status_labels(json_member(payload, "custom_statuses"))) {
        if (is_custom_status(code) && !label.trimmed().isEmpty() &&
            configuration.custom_statuses.size() < MAX_CUSTOM_STATUSES)
            configuration.custom_statuses.append({code, label});
    }
    QSet<QString> seen;
    const Json &states = json_member(payload, "states");
    if (states.is_array()) {
        for (const Json &entry : states) {
            const std::optional<QString> key = text_member(entry, "key");
            const std::optional<QString> label = text_member(entry, "label");
            // The first usable entry for a key wins. A key is remembered only once its entry is
            // accepted, so a malformed entry does not block a good one that follows.
            if (!key || !is_state_key(*key) || seen.contains(*key) || !label || label->trimmed().isEmpty() ||
                configuration.states.size() >= MAX_STATES)
                continue;
            seen.insert(*key);
            // A missing default id becomes an empty string rather than a reason to drop the state.
            configuration.states.append(
                {*key, *label, text_member(entry, "default_meme_id").value_or(QString())});
        }
    }

    if (const std::optional<QString> saved = text_member(payload, "saved_state");
        saved && is_state_key(*saved))
        configuration.saved_state = saved;
    // Only a JSON true counts; a missing member or another type leaves this false.
    configuration.activated = json_member(payload, "activated") == true;
    // The presence of the member is tested apart from its value: missing leaves active_status
    // absent, while null or an unrecognised status gives an empty string, meaning none.
    if (payload.contains("active_status")) {
        const Json &active = payload["active_status"];
        configuration.active_status =
            active.is_string() ? normalize_status(qstr(active.get<std::string>())).value_or(QString())
                               : QString();
    }
    return configuration;
}

StateAnimationConfiguration StateAnimationConfiguration::for_guest(Skin role,
                                                                   const StateAnimationOverrides &overrides) {
    StateAnimationConfiguration configuration;
    configuration.role = role;
    // The options must be in place before the overrides are read, because has_option below
    // searches them.
    configuration.options = state_animation_choices(skin_text(role));
    for (const StateAnimationOption &option : STATE_ANIMATION_OPTIONS())
        configuration.states.append(
            {option.key, option.label, builtin_state_animation(skin_text(role), option.key)});
    for (const auto &[key, id] : overrides.asKeyValueRange()) {
        if (is_state_animation_key(key) && configuration.has_option(id))
            configuration.overrides.insert(key, id);
    }
    return configuration;
}

// Leaves this configuration untouched and rebuilds the result from the changed overrides, so a
// choice passes the same filter as one loaded from disk. For example, an empty id for "idle"
// removes its override, and the state falls back to its default.
std::optional<StateAnimationConfiguration>
StateAnimationConfiguration::with_guest_choice(const QString &state, const QString &id) const {
    if (!is_state_animation_key(state) || (!id.isEmpty() && !has_option(id)))
        return std::nullopt;
    StateAnimationOverrides changed = overrides;
    if (id.isEmpty())
        changed.remove(state);
    else
        changed.insert(state, id);
    return for_guest(role, changed);
}

// The pointer leads into `states` and is valid only while that list is neither changed nor
// destroyed; null when the key is not listed.
const StateAnimationState *StateAnimationConfiguration::state(const QString &key) const {
    for (const StateAnimationState &entry : states) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

bool StateAnimationConfiguration::has_option(const QString &id) const {
    for (const StateAnimationChoice &option : options) {
        if (option.id == id)
            return true;
    }
    return false;
}

} // namespace lintor

#pragma once

#include "common/json.h"
#include "common/skin.h"
#include "common/status_appearance.h"
#include "status/state_animation_catalog.h"

#include <QList>
#include <QString>

#include <optional>

namespace lintor {

// The most custom statuses an account keeps, and the longest name of one (in characters, an
// emoji counting as one); the server holds the same limits.
inline constexpr int MAX_CUSTOM_STATUSES = 8;
inline constexpr int MAX_CUSTOM_STATUS_NAME_CHARS = 8;

// "status_custom_" + 16 hexadecimal digits: the state key of a custom status.
bool is_custom_state_key(const QString &key);
// Why a custom status name cannot be saved, in the words the dialog shows; absent when it can.
// The name is taken trimmed.
std::optional<QString> custom_status_name_problem(const QString &name);

// One state the dialog lets the user configure, in display order.
struct StateAnimationState {
    QString key;
    QString label;      // for a custom status its name, as stored
    QString default_id; // the animation shown for "系统默认"; empty for a custom status without one
};

// What the status animation editor shows and edits: the user's skin, the chosen animation of
// each state, the offered built-in choices, the states and the custom statuses. Read once from
// the server's answer (or built for a guest from the local overrides); every field is checked on
// the way in, so the dialog reads fields and never raw JSON.
struct StateAnimationConfiguration {
    Skin role = Skin::brown;
    // State key -> a built-in id, a recommendation id or "meme:" + a reaction id.
    StateAnimationOverrides overrides;
    QList<StateAnimationChoice> options;
    QList<StateAnimationState> states;
    StatusLabels custom_statuses;
    // After a save: the state just saved (a new custom status's key), whether the save made the
    // status current, and the status now current (empty: none; absent: not said).
    std::optional<QString> saved_state;
    bool activated = false;
    std::optional<QString> active_status;

    // Absent when the answer is not a configuration at all (not an object, or no known role).
    // Within one, a state, option or custom status that does not read is left out, and so is a
    // state key already seen.
    static std::optional<StateAnimationConfiguration> from_json(const Json &payload);
    // A guest's configuration: the skin's built-in choices and states, and of the overrides those
    // that name a configurable state and one of the choices.
    static StateAnimationConfiguration for_guest(Skin role, const StateAnimationOverrides &overrides);

    // A guest's change of one state: `id` empty resets it, else it must be one of the options;
    // absent when the state or the id is not one a guest may choose.
    std::optional<StateAnimationConfiguration> with_guest_choice(const QString &state,
                                                                 const QString &id) const;

    const StateAnimationState *state(const QString &key) const;
    bool has_option(const QString &id) const;
};

} // namespace lintor

#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace lintor {

// One playable animation chosen for a text, a pet state or an id.
struct ReactionMatch {
    QString emo_id;
    // Relative to the packaged asset root for packaged items, absolute for cached downloads;
    // resolve it with asset_path() unless it is absolute.
    QString file_path;
    QString level;          // how it was found: "P0-exact", "state-idle", "user-state", ...
    int duration_ms = 2500; // 0: no fixed duration (user-chosen state animations)

    bool operator==(const ReactionMatch &) const = default;
};

// What the pet and the status dialog take to resolve a (state key or state-animation id, skin)
// pair; absent when nothing fits, which the pet treats as a lookup failure. See
// ReactionMatcher::state_matcher() and ReactionMatcher::builtin_state_animation_matcher().
using StateAnimationMatcher = std::function<std::optional<ReactionMatch>(const QString &, const QString &)>;

} // namespace lintor

#pragma once

#include "common/skin.h"
#include "common/status_appearance.h"
#include "common/vocabulary.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace lintor {

// An animation chosen for a pet state. `file_path` is relative to the asset root, or absolute.
struct StateAnimation {
    QString file_path;
    int duration_ms = 0;
};

// Looks up the animation of a state key ("idle", "typing", "status_working", ...) for a skin
// ("brown" or "white"). Absent, or a thrown failure, means the matcher has nothing for it.
using StateMatcher = std::function<std::optional<StateAnimation>(const QString &state, const QString &skin)>;

// Looks up a user-chosen state animation by its id for a skin; absent or a thrown failure when it
// cannot be used (for example not downloaded yet).
using StateAnimationIdMatcher =
    std::function<std::optional<StateAnimation>(const QString &state_animation_id, const QString &skin)>;

// The animation of an interaction started by `initiator`: the pair animation of the action, or
// for the poke, which has none, the initiator's character poking the other one. Relative to the
// asset root; empty for an unknown action.
inline QString interaction_animation_path(const QString &action, Skin initiator) {
    const Interaction *interaction = find_interaction(action);
    if (!interaction)
        return {};
    if (!interaction->pair_animation.isEmpty())
        return interaction->pair_animation;
    return initiator == Skin::white ? QStringLiteral("pets/chuoyichuo/一二捏布布.gif")
                                    : QStringLiteral("pets/chuoyichuo/布布捏一二.gif");
}

// The pose of a character receiving a picture, relative to the asset root.
inline QString picture_receive_animation_path(Skin skin) {
    return skin == Skin::white ? QStringLiteral("pets/picture_receive/一二接受.gif")
                               : QStringLiteral("pets/picture_receive/布布接受.gif");
}

} // namespace lintor

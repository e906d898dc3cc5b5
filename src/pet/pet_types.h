#pragma once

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

// Looks up the animation of a state key ("idle", "typing", "status_working", ...) for a skin.
// Absent, or a thrown failure, means the matcher has nothing for it.
using StateMatcher = std::function<std::optional<StateAnimation>(const QString &state, const QString &skin)>;

// Looks up a user-chosen state animation by its id for a skin; absent or a thrown failure when it
// cannot be used (for example not downloaded yet).
using StateGifMatcher =
    std::function<std::optional<StateAnimation>(const QString &state_gif_id, const QString &skin)>;

// Custom status labels in their stored order: (code, label).
using StatusLabels = QList<QPair<QString, QString>>;
// Per-user animation overrides: state key -> state-animation id.
using StateGifOverrides = QMap<QString, QString>;

inline const QString SKIN_BROWN = QStringLiteral("brown");
inline const QString SKIN_WHITE = QStringLiteral("white");
inline const QString STATE_GUEST = QStringLiteral("guest");
inline const QString STATE_UNBOUND = QStringLiteral("unbound");
inline const QString STATE_BOUND = QStringLiteral("bound");

inline bool is_valid_skin(const QString &skin) {
    return skin == SKIN_BROWN || skin == SKIN_WHITE;
}

// "一二" for the white character, "布布" for the brown one.
inline QString skin_character_name(const QString &skin) {
    return skin == SKIN_WHITE ? QStringLiteral("一二") : QStringLiteral("布布");
}

} // namespace lintor

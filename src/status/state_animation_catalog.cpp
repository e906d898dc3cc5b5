/*
 * Holds the fixed tables of pet states and packaged animations, and answers lookups over them by
 * skin and state. The state list starts with two fixed entries and continues with the shared
 * status vocabulary; default animation ids are composed from skin and state key. Recommendations
 * are merged from a flat table of picks, so one animation can serve several states.
 * state_animation_choices joins both sources for one skin. The lists are function-local statics,
 * built on first use and handed out as const references.
 */
#include "status/state_animation_catalog.h"

#include "common/vocabulary.h"

#include <algorithm>

namespace lintor {

namespace {

// The comparison is exact and case-sensitive; any other text makes the lookups below return an
// empty result.
bool is_skin(const QString &skin) {
    return skin == QLatin1String("brown") || skin == QLatin1String("white");
}

// One row of the raw table: an animation suggested for a single state. Rows with the same skin and
// source_id describe the same animation.
struct StatePick {
    const char *skin;
    const char *state;
    const char *source_id;
    QString label;
};

// Several picks share one animation; they merge into one recommendation below.
const QList<StatePick> &state_picks() {
    // Row order matters: it fixes the order of the recommendations, and of several rows for one
    // animation the last supplies the label. The 18 rows here merge into 15 recommendations, 6
    // brown and 9 white.
    static const QList<StatePick> picks = {
        {"white", "status_slacking", "130", QStringLiteral("开摆摸鱼")},
        {"white", "status_slacking", "2317", QStringLiteral("电脑前偷闲")},
        {"brown", "status_working", "2918", QStringLiteral("电脑办公")},
        {"brown", "status_working", "4234", QStringLiteral("上班打卡")},
        {"white", "status_working", "471", QStringLiteral("认真工作")},
        {"white", "status_working", "2828", QStringLiteral("电脑办公")},
        {"white", "status_busy", "181", QStringLiteral("忙着呢")},
        {"white", "status_busy", "471", QStringLiteral("忙着工作")},
        {"brown", "status_daydreaming", "2314", QStringLiteral("窗边发呆")},
        {"brown", "status_daydreaming", "869", QStringLiteral("趴桌发呆")},
        {"white", "status_daydreaming", "915", QStringLiteral("托腮发呆")},
        {"white", "status_daydreaming", "2313", QStringLiteral("窗边发呆")},
        {"brown", "status_missing", "1922", QStringLiteral("捧心想你")},
        {"brown", "status_missing", "2201", QStringLiteral("举牌想你")},
        {"white", "status_missing", "143", QStringLiteral("举牌想你")},
        {"white", "status_missing", "1852", QStringLiteral("乖乖等你")},
        {"brown", "typing", "2918", QStringLiteral("键盘打字")},
        {"white", "typing", "2828", QStringLiteral("键盘打字")},
    };
    return picks;
}

} // namespace

const QList<StateAnimationOption> &STATE_ANIMATION_OPTIONS() {
    static const QList<StateAnimationOption> options = [] {
        QList<StateAnimationOption> list = {{QStringLiteral("idle"), QStringLiteral("在线默认")},
                                            {QStringLiteral("typing"), QStringLiteral("打字表情")}};
        // A status added to the vocabulary becomes configurable here without further change, and
        // its default animation id follows from its code.
        for (const auto &status : STATUS_OPTIONS())
            list.append({QStringLiteral("status_") + status.code, status.label});
        return list;
    }();
    return options;
}

QString state_animation_label(const QString &state) {
    for (const auto &option : STATE_ANIMATION_OPTIONS()) {
        if (option.key == state)
            return option.label;
    }
    return {};
}

// Relies on configurable states having a non-empty label: one with an empty label would be treated
// as unknown.
bool is_state_animation_key(const QString &state) {
    return !state_animation_label(state).isEmpty();
}

QString builtin_state_animation(const QString &skin, const QString &state) {
    if (!is_skin(skin) || !is_state_animation_key(state))
        return {};
    // The ids for idle and typing do not follow the skin-plus-key pattern of the statuses, so both
    // are handled before the general rule.
    if (state == QLatin1String("idle"))
        return skin == QLatin1String("brown") ? QStringLiteral("brown_speechless_0003")
                                              : QStringLiteral("white_speechless_0001");
    if (state == QLatin1String("typing"))
        return skin + QStringLiteral("_typing_0001");
    return skin + QChar('_') + state; // "status_<code>" keys give e.g. brown_status_busy
}

QStringList builtin_state_animation_ids(const QString &skin) {
    QStringList ids;
    for (const auto &option : STATE_ANIMATION_OPTIONS()) {
        const QString id = builtin_state_animation(skin, option.key);
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

const QList<StateRecommendation> &STATE_RECOMMENDATIONS() {
    static const QList<StateRecommendation> recommendations = [] {
        QList<StateRecommendation> list;
        for (const auto &pick : state_picks()) {
            const QString skin = QLatin1String(pick.skin);
            const QString source_id = QLatin1String(pick.source_id);
            // The skin is part of the id, so the same source id under both skins would give two
            // entries. White with 471 gives "state_pick_white_471".
            const QString id = QStringLiteral("state_pick_%1_%2").arg(skin, source_id);
            // Looks for an entry made by an earlier pick. White 471 is listed for status_working
            // and then status_busy: the first pick appends it, the second finds it and adds its
            // state.
            auto existing = std::find_if(list.begin(), list.end(),
                                         [&](const StateRecommendation &entry) { return entry.id == id; });
            if (existing == list.end()) {
                list.append({id,
                             skin,
                             pick.label,
                             QStringLiteral("builtin"),
                             QStringLiteral("pets/state_recommendations/%1.webp").arg(source_id),
                             {QLatin1String(pick.state)}});
            } else {
                // The later pick names the animation; the merged entry serves every listed state.
                existing->label = pick.label;
                // Continuing with white 471, the entry ends with the states status_working and
                // status_busy and the label of the busy pick.
                existing->states << QLatin1String(pick.state);
            }
        }
        return list;
    }();
    return recommendations;
}

// The pointer leads into the static list, which does not change after it is built, so it stays
// valid while the program runs; it is null for an unknown id.
const StateRecommendation *find_state_recommendation(const QString &id) {
    for (const auto &recommendation : STATE_RECOMMENDATIONS()) {
        if (recommendation.id == id)
            return &recommendation;
    }
    return nullptr;
}

QList<StateAnimationChoice> state_animation_choices(const QString &skin) {
    QList<StateAnimationChoice> choices;
    if (!is_skin(skin))
        return choices;
    // Each default serves exactly one state, whereas a recommendation below may list several, so
    // callers filter by `states` rather than by position.
    for (const auto &option : STATE_ANIMATION_OPTIONS())
        choices.append({builtin_state_animation(skin, option.key),
                        option.label,
                        skin,
                        QStringLiteral("builtin"),
                        {option.key}});
    for (const auto &recommendation : STATE_RECOMMENDATIONS()) {
        if (recommendation.skin == skin)
            choices.append({recommendation.id, recommendation.label, skin, recommendation.source,
                            recommendation.states});
    }
    return choices;
}

} // namespace lintor

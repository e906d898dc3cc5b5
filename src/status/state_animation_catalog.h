#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lintor {

// One configurable pet state: "idle", "typing", or "status_" plus a built-in status code.
struct StateAnimationOption {
    QString key;
    QString label;
};

// A hand-picked packaged animation offered for one or more states of one skin.
struct StateRecommendation {
    QString id; // "state_pick_" + skin + "_" + source id
    QString skin;
    QString label;
    QString source;    // always "builtin"
    QString file_path; // relative to the asset root
    QStringList states;
};

// What the status dialog offers for one skin: a state's built-in default or a recommendation.
struct StateAnimationChoice {
    QString id;
    QString label;
    QString skin;
    QString source;
    QStringList states;
};

// The configurable states in dialog order.
const QList<StateAnimationOption> &STATE_ANIMATION_OPTIONS();
// Label of a configurable state key; empty for anything else.
QString state_animation_label(const QString &state);
bool is_state_animation_key(const QString &state);

// Id of the packaged default animation of `state` for `skin` ("brown" or "white"); empty when
// the skin or the state is unknown.
QString builtin_state_animation(const QString &skin, const QString &state);
// Every built-in default id of a skin, in the order of STATE_ANIMATION_OPTIONS; empty for an unknown skin.
QStringList builtin_state_animation_ids(const QString &skin);

// The recommendations, one per distinct (skin, source id), in the order of their first pick.
const QList<StateRecommendation> &STATE_RECOMMENDATIONS();
const StateRecommendation *find_state_recommendation(const QString &id);

// The built-in default of every configurable state, then the skin's recommendations.
QList<StateAnimationChoice> state_animation_choices(const QString &skin);

} // namespace lintor

#pragma once

#include "common/json.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace lintor {

// How an account dresses its statuses, as the account record and the realtime frames carry it.
//
// Custom status labels in their stored order: (code, label).
using StatusLabels = QList<QPair<QString, QString>>;
// Per-user animation overrides: state key -> state-animation id.
using StateAnimationOverrides = QMap<QString, QString>;

// The string-valued entries of a "state_gifs" object; anything else in it is left out.
StateAnimationOverrides state_animation_overrides(const Json &map);
// The members of a "custom_statuses" object in their order, each label as json_text() reads it;
// anything but an object reads as none.
StatusLabels status_labels(const Json &map);

} // namespace lintor

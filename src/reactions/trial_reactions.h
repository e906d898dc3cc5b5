#pragma once

#include "common/json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lintor {

// A reaction shipped with the program. Its aliases are search words only: "布布", "一二" and
// "情侣" say who is on the sticker but do not restrict it to a skin.
struct TrialReaction {
    QString key;
    QString title;
    QStringList aliases;
};

// Ids of built-in reactions carry this prefix; they are played locally only, never sent, stored
// as favourites or counted.
inline const QString TRIAL_REACTION_PREFIX = QStringLiteral("trial-");

// The 24 built-in reactions in picker order.
const QList<TrialReaction> &TRIAL_REACTIONS();

// Absolute path of a built-in reaction's animation (existence not checked).
QString trial_asset(const QString &key);

// Built-in reactions for a search text, in table order, as picker items {"id", "file_path",
// "title"}. The empty query lists all.
Json trial_reactions(const QString &query = {});

} // namespace lintor

#pragma once

#include "artgen/animation.h"

#include <QList>

namespace lintor::artgen {

// Per skin: idle, typing, the six statuses, happy, eat, sleep and the catalogue extras.
QList<Animation> state_animations();
// Both characters: hug, cuddle, hold hands, the pokes and the picture catches.
QList<Animation> pair_animations();
// The 24 built-in reactions.
QList<Animation> reaction_animations();
// The recommended status animations.
QList<Animation> pick_animations();

// Stills: the pair mark, the avatars, the app and menu-bar icons. Each is written under `root`
// and returned as (relative path, picture) for the contact sheet.
QList<std::pair<QString, QImage>> write_stills(const QString &root);

} // namespace lintor::artgen

/*
 * Maps avatar ids to picture file names through one fixed table, which both the membership test
 * and the name lookup read, so the two cannot disagree.
 */
#include "common/avatar_presets.h"

#include <QHash>

namespace lintor {
namespace {

const QHash<QString, QString> &presets() {
    // Built on the first call and constant afterwards; C++ makes that first initialisation
    // thread-safe. The extension belongs to the entry, since "brown" is a .jpg and the others are
    // .png.
    static const QHash<QString, QString> table = {
        {QStringLiteral("brown"), QStringLiteral("brown.jpg")},
        {QStringLiteral("brown_cheeks"), QStringLiteral("brown_cheeks.png")},
        {QStringLiteral("brown_bow"), QStringLiteral("brown_bow.png")},
        {QStringLiteral("brown_flowers"), QStringLiteral("brown_flowers.png")},
        {QStringLiteral("brown_stars"), QStringLiteral("brown_stars.png")},
        {QStringLiteral("brown_pig"), QStringLiteral("brown_pig.png")},
        {QStringLiteral("white"), QStringLiteral("white.png")},
        {QStringLiteral("white_cheeks"), QStringLiteral("white_cheeks.png")},
        {QStringLiteral("white_bow"), QStringLiteral("white_bow.png")},
        {QStringLiteral("white_tiger"), QStringLiteral("white_tiger.png")},
        {QStringLiteral("white_sweater"), QStringLiteral("white_sweater.png")},
        {QStringLiteral("white_sunflower"), QStringLiteral("white_sunflower.png")},
    };
    return table;
}

} // namespace

bool AvatarPresets::contains(const QString &id) {
    return presets().contains(id);
}

QString AvatarPresets::file_name(const QString &id) {
    // value() gives an empty string for an id that is not in the table.
    return presets().value(id);
}

} // namespace lintor

/*
 * Keeps the packaged avatars in one constant table and answers lookups by role or by id from it.
 * The other functions go through all() or find(), so a new picture needs only a new row here. Row
 * order matters, since for_role() passes it on unchanged. An id is compared exactly, case
 * included, and one that is not in the table gives an empty result, not an error.
 */
#include "common/avatar_presets.h"

#include <algorithm>

namespace lintor {

const QList<AvatarPreset> &AvatarPresets::all() {
    // Built at the first call, which C++ makes safe between threads, and never changed afterwards,
    // so the returned reference stays valid while the program runs normally.
    static const QList<AvatarPreset> table = {
        {QStringLiteral("brown"), Skin::brown, QStringLiteral("brown.jpg"), QStringLiteral("默认"), {}},
        {QStringLiteral("brown_cheeks"), Skin::brown, QStringLiteral("brown_cheeks.png"),
         QStringLiteral("乖乖"), QStringLiteral("628")},
        {QStringLiteral("brown_bow"), Skin::brown, QStringLiteral("brown_bow.png"), QStringLiteral("领结"),
         QStringLiteral("2499")},
        {QStringLiteral("brown_flowers"), Skin::brown, QStringLiteral("brown_flowers.png"),
         QStringLiteral("花花"), QStringLiteral("1485")},
        {QStringLiteral("brown_stars"), Skin::brown, QStringLiteral("brown_stars.png"),
         QStringLiteral("星星"), QStringLiteral("173")},
        {QStringLiteral("brown_pig"), Skin::brown, QStringLiteral("brown_pig.png"), QStringLiteral("猪猪"),
         QStringLiteral("653")},
        {QStringLiteral("white"), Skin::white, QStringLiteral("white.png"), QStringLiteral("默认"), {}},
        {QStringLiteral("white_cheeks"), Skin::white, QStringLiteral("white_cheeks.png"),
         QStringLiteral("乖乖"), QStringLiteral("170")},
        {QStringLiteral("white_bow"), Skin::white, QStringLiteral("white_bow.png"), QStringLiteral("领结"),
         QStringLiteral("2500")},
        {QStringLiteral("white_tiger"), Skin::white, QStringLiteral("white_tiger.png"),
         QStringLiteral("小老虎"), QStringLiteral("1093")},
        {QStringLiteral("white_sweater"), Skin::white, QStringLiteral("white_sweater.png"),
         QStringLiteral("软软"), QStringLiteral("101")},
        {QStringLiteral("white_sunflower"), Skin::white, QStringLiteral("white_sunflower.png"),
         QStringLiteral("向日葵"), QStringLiteral("1096")},
    };
    return table;
}

// Filters in table order, so the role's default picture stays first: Skin::white gives "white",
// then "white_cheeks" and so on.
QList<AvatarPreset> AvatarPresets::for_role(Skin role) {
    QList<AvatarPreset> presets;
    for (const AvatarPreset &preset : all()) {
        if (preset.role == role)
            presets.append(preset);
    }
    return presets;
}

// Hands out a copy, so changing the result does not touch the table. Ids must be unique: with a
// duplicate, the earlier row would hide the later one.
std::optional<AvatarPreset> AvatarPresets::find(const QString &id) {
    const QList<AvatarPreset> &table = all();
    const auto found = std::find_if(table.cbegin(), table.cend(),
                                    [&id](const AvatarPreset &preset) { return preset.id == id; });
    if (found == table.cend())
        return std::nullopt;
    return *found;
}

bool AvatarPresets::contains(const QString &id) {
    return find(id).has_value();
}

// The name comes from the table and is never built from `id`, so "brown" gives "brown.jpg" while
// "brown.jpg" itself, not being an id, gives an empty text.
QString AvatarPresets::file_name(const QString &id) {
    const std::optional<AvatarPreset> preset = find(id);
    return preset ? preset->file_name : QString();
}

} // namespace lintor

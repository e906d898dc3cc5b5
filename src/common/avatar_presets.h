#pragma once

#include "common/skin.h"

#include <QList>
#include <QString>

#include <optional>

namespace lintor {

// One packaged avatar picture, drawn for one role.
struct AvatarPreset {
    QString id;
    Skin role;
    QString file_name;          // under the asset folder "avatars/"
    QString label;              // shown under the picture in the avatar picker
    QString source_reaction_id; // the reaction the picture was drawn from; empty for the defaults
};

// The packaged avatar pictures an account may choose by id, for the client that offers them and
// the server that accepts them; nothing else names a file. Besides a reaction, an avatar choice is
// one of these ids or nothing.
class AvatarPresets {
public:
    // Every preset, brown ones first, each role's default first: the order of the picker's grid.
    static const QList<AvatarPreset> &all();
    static QList<AvatarPreset> for_role(Skin role);
    static std::optional<AvatarPreset> find(const QString &id);
    static bool contains(const QString &id);
    // File name under the asset folder "avatars/"; empty for an unknown id.
    static QString file_name(const QString &id);
};

} // namespace lintor

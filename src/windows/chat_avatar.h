#pragma once

#include <QIcon>
#include <QString>

#include <optional>

namespace lintor {

// The avatar shown for one side: the account's own picture (base64 text of an image file) when
// it decodes strictly and loads, else the packaged picture of the side's skin, cut to its
// largest centred square.
QIcon chat_avatar_icon(const std::optional<QString> &avatar, const QString &skin);

// The packaged fallback of a skin: "avatars/brown.jpg" for brown, "avatars/<skin>.png" otherwise.
QString packaged_avatar_path(const QString &skin);

} // namespace lintor

#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace lintor {

// The account's own avatar picture from its base64 text (the server's, and the other side's to
// choose): decoded strictly, read as a received picture is (decode_received_picture: WebP, PNG or
// JPEG by their signatures alone, bounded in bytes and pixels), cut to its largest centred square
// and scaled to the icon's pixels. Null when the text does not decode or the picture is refused.
// Blocking: call it off the GUI thread (ChatAvatars does).
QImage chat_avatar_picture(const QString &avatar);

// The icon for one side: `picture` when it is not null, else the packaged picture of the side's
// skin, else a drawn face.
QIcon chat_avatar_icon(const QImage &picture, const QString &skin);

// The packaged fallback of a skin: "avatars/brown.jpg" for brown, "avatars/white.png" for white;
// empty for any other text, which names no packaged file.
QString packaged_avatar_path(const QString &skin);

} // namespace lintor

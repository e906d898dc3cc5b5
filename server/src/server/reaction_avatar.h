#pragma once

#include <QByteArray>

namespace lintor::server {

// Avatars made from a reaction are as large as the packaged avatar pictures, so a chosen
// reaction and a preset look alike in every place that shows one.
inline constexpr int REACTION_AVATAR_EDGE = 256;

// The avatar picture made from a reaction file of the library: its first frame, read as WebP and
// nothing else (the library's one format), cut to its largest centred square and scaled to
// REACTION_AVATAR_EDGE, as PNG bytes. Empty when the bytes are no WebP picture, or one larger than
// any reaction, that does not decode.
QByteArray reaction_avatar_png(const QByteArray &webp);

} // namespace lintor::server

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace lintor {

// Decoding of received pictures, which come from the other side and are trusted in nothing.
// The format is never chosen by the image library from the content (that is how a text file
// of vector drawing commands once held the GUI thread for minutes): the first bytes must be a
// WebP, PNG or JPEG signature, a thumbnail (a name ending ".thumb.webp") must be WebP, and the
// decoder of that one format alone is used. The size in the header is checked against
// MAX_PIXELS before a pixel is decoded, the file against MAX_BYTES before it is read, and a
// WebP decode stops at DECODE_TIME_LIMIT_MS. Any failure is a null picture, for the caller's
// placeholder. Blocking and thread-safe: call it off the GUI thread (PictureLoader does).
inline constexpr int DECODE_TIME_LIMIT_MS = 800;

// The picture at `path`; when `fit` is valid it comes out no larger than `fit` (aspect kept,
// shrunk while decoding where the format allows).
QImage decode_received_picture(const QString &path, const QSize &fit = {});
QImage decode_received_picture(const QByteArray &bytes, bool webp_only, const QSize &fit = {});

} // namespace lintor

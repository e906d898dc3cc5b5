#pragma once

#include "attachments/attachment_variant.h"

#include <QByteArray>

#include <memory>

namespace lintor {

// A source picture decoded once, upright (its EXIF orientation applied), as 8-bit RGB or RGBA,
// first frame only, with no metadata. Cheap to copy; safe to read from several threads at once.
class DecodedPicture {
public:
    int width() const;
    int height() const;
    bool has_alpha() const;
    // Whether the source asks for a lossless full variant (a screenshot, a PNG or a BMP).
    bool lossless() const { return m_lossless; }

private:
    struct Pixels;
    friend DecodedPicture decode_picture(const QByteArray &content, bool screenshot);
    friend AttachmentVariant image_variant(const DecodedPicture &picture, bool thumbnail, bool lossless);
    std::shared_ptr<const Pixels> m_pixels;
    bool m_lossless = false;
};

struct PreparedImage {
    AttachmentVariant image;     // the full variant, at most MAX_IMAGE_EDGE on its longest edge
    AttachmentVariant thumbnail; // at most THUMB_EDGE, at most MAX_THUMBNAIL_BYTES
};

inline constexpr int MAX_IMAGE_EDGE = 2560;
inline constexpr int THUMB_EDGE = 480;

// Pure functions on bytes: no network, no file, no GUI object; any thread. Every failure is a
// ValueError carrying the text the user sees.
//
// Reads PNG, JPEG, GIF, WebP and BMP, recognised by their content; anything else, a picture that
// does not decode and one above MAX_PIXELS are refused before its pixels are decoded. The
// screenshot flag (pictures from the screen, a paste or memory) makes the full variant lossless.
DecodedPicture decode_picture(const QByteArray &content, bool screenshot = false);
// Shrinks (Lanczos, never enlarges) and encodes one WebP variant of `picture`.
AttachmentVariant image_variant(const DecodedPicture &picture, bool thumbnail = false, bool lossless = false);
// Decodes once and encodes the full variant and the thumbnail in parallel.
PreparedImage prepare_image(const QByteArray &content, bool screenshot = false);

} // namespace lintor

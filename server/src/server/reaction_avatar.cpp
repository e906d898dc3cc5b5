/*
 * Turns the first frame of a WebP picture into a square PNG avatar in memory, checking signature
 * and size before it decodes. Each failure on the way gives an empty array.
 */
#include "server/reaction_avatar.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace lintor::server {
namespace {

// Reactions are drawn at a few hundred pixels; a frame this large is no reaction of ours.
constexpr int MAX_FRAME_EDGE = 2048;

bool is_webp(const QByteArray &bytes) {
    // A WebP file starts with "RIFF", four bytes of length and then "WEBP" at offset 8, hence the
    // 12 bytes.
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
}

} // namespace

QByteArray reaction_avatar_png(const QByteArray &webp) {
    if (!is_webp(webp))
        return {};
    QBuffer source;
    source.setData(webp);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, QByteArrayLiteral("webp"));
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    // The size is asked before read(), so an oversized frame is refused without decoding it.
    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0 || size.width() > MAX_FRAME_EDGE ||
        size.height() > MAX_FRAME_EDGE)
        return {};
    const QImage frame = reader.read();
    if (frame.isNull())
        return {};
    // A 300x200 frame gives an edge of 200 and is cut from x = 50, y = 0.
    const int edge = std::min(frame.width(), frame.height());
    const QImage square = frame.copy((frame.width() - edge) / 2, (frame.height() - edge) / 2, edge, edge)
                              .scaled(REACTION_AVATAR_EDGE, REACTION_AVATAR_EDGE, Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
    QByteArray png;
    QBuffer target(&png);
    target.open(QIODevice::WriteOnly);
    if (!square.save(&target, "png"))
        return {};
    return png;
}

} // namespace lintor::server

/*
 * Holds the fixed list of stickers and loads their pictures. load_sticker_pictures walks the list,
 * load_sticker_picture reads and crops one entry, and a null result is left out of the hash. The
 * cropping also serves the tool bar's pair mark.
 */
#include "screenshot/screenshot_stickers.h"

#include "common/client_config.h"

#include <QImageReader>

#include <algorithm>

namespace lintor {

namespace {

// A packaged sticker is small; anything beyond this is not ours and is not decoded.
constexpr int MAX_STICKER_EDGE = 2048;

} // namespace

// The list is built on the first call and lives until the program ends, so references to its
// entries stay valid.
const QList<ScreenshotSticker> &SCREENSHOT_STICKERS() {
    static const QList<ScreenshotSticker> stickers = {
        {QStringLiteral("1088"), QStringLiteral("看这里")},
        {QStringLiteral("1611"), QStringLiteral("夸夸")},
        {QStringLiteral("783"), QStringLiteral("抱抱")},
        {QStringLiteral("1598"), QStringLiteral("生气")},
    };
    return stickers;
}

QImage crop_to_opaque(const QImage &picture) {
    if (picture.isNull() || !picture.hasAlphaChannel())
        return picture;
    // One known 32-bit layout lets each row be read as QRgb whatever the source format.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    // The bounds start inside out, so the first visible pixel sets all four; right stays -1 if
    // there is none.
    int left = argb.width(), top = argb.height(), right = -1, bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return picture;
    // Both corners are inclusive: left 2 and right 5 give a width of 4.
    return picture.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

QImage load_sticker_picture(const QString &id) {
    QImageReader reader(
        asset_path(QStringLiteral("pets/screenshot_stickers/") + id + QStringLiteral(".webp")));
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MAX_STICKER_EDGE || size.height() > MAX_STICKER_EDGE))
        return {};
    return crop_to_opaque(reader.read());
}

QHash<QString, QImage> load_sticker_pictures() {
    QHash<QString, QImage> pictures;
    for (const ScreenshotSticker &sticker : SCREENSHOT_STICKERS()) {
        const QImage picture = load_sticker_picture(sticker.id);
        if (!picture.isNull())
            pictures.insert(sticker.id, picture);
    }
    return pictures;
}

} // namespace lintor

#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

namespace lintor {

struct ScreenshotSticker {
    QString id;
    QString title;
};

// The stickers in palette order.
const QList<ScreenshotSticker> &SCREENSHOT_STICKERS();

// The packaged picture "pets/screenshot_stickers/<id>.webp" as a still (its first frame), cropped
// to its opaque pixels. Null when missing or unreadable; the sticker is then left out.
QImage load_sticker_picture(const QString &id);
QHash<QString, QImage> load_sticker_pictures();

// `picture` cropped to the bounding box of its pixels that are not fully transparent; unchanged
// when it has no alpha or no such pixel.
QImage crop_to_opaque(const QImage &picture);

} // namespace lintor

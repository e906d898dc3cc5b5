#pragma once

#include <QFrame>
#include <QHash>
#include <QImage>

namespace lintor {

// The row of stickers that opens above the tool bar's sticker button; a click reports the
// sticker's id. Stickers whose picture could not be read are left out.
class ScreenshotStickerPalette : public QFrame {
    Q_OBJECT

public:
    ScreenshotStickerPalette(const QHash<QString, QImage> &pictures, QWidget *parent = nullptr);

signals:
    void selected(const QString &id);
};

} // namespace lintor

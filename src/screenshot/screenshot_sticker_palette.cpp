/*
 * Builds a row of buttons, one for each listed sticker that has a picture, and turns a click into
 * the sticker's id. The row follows SCREENSHOT_STICKERS() because the hash of pictures has no
 * defined order. Qt parentage makes the palette own its layout and buttons.
 */
#include "screenshot/screenshot_sticker_palette.h"

#include "screenshot/screenshot_stickers.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QToolButton>

namespace lintor {

namespace {

const char *const STYLE = R"(
#screenshotStickerPalette { background: #FFFFFF; border: 1px solid #EED8D4; border-radius: 8px; }
#screenshotStickerPalette QToolButton { background: transparent; border: 1px solid transparent;
    border-radius: 6px; color: #644B46; font-size: 12px; }
#screenshotStickerPalette QToolButton:hover { background: #FFF0EA; border: 1px solid #F4C9BF; }
)";

} // namespace

ScreenshotStickerPalette::ScreenshotStickerPalette(const QHash<QString, QImage> &pictures, QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("screenshotStickerPalette"));
    setStyleSheet(QString::fromLatin1(STYLE));
    setAttribute(Qt::WA_StyledBackground);
    // Neither the frame nor its buttons accept focus, so a click here leaves the keyboard focus
    // where it was.
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    for (const ScreenshotSticker &sticker : SCREENSHOT_STICKERS()) {
        // An id absent from the hash yields a null image, so a missing picture is skipped just
        // like a null one.
        const QImage picture = pictures.value(sticker.id);
        if (picture.isNull())
            continue;
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("sticker_") + sticker.id);
        button->setFixedSize(80, 92);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Fits the picture into 64 by 64 with its proportions kept: 128 by 64 becomes 64 by 32.
        // Smaller pictures are enlarged.
        button->setIcon(
            QIcon(QPixmap::fromImage(picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
        button->setIconSize(QSize(64, 64));
        button->setText(sticker.title);
        button->setToolTip(sticker.title);
        button->setAccessibleName(sticker.title);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
        const QString id = sticker.id;
        connect(button, &QToolButton::clicked, this, [this, id] { emit selected(id); });
        layout->addWidget(button);
    }
    adjustSize();
}

} // namespace lintor

#include "windows/chat_avatar.h"

#include "common/client_config.h"
#include "common/skin.h"
#include "widgets/picture_decoder.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lintor {

namespace {

// Pictures are kept at twice the 36 px icon edge so they stay sharp on high-DPI screens without
// holding a large decoded avatar in every row.
constexpr int AVATAR_PIXELS = 72;

QImage avatar_square(const QImage &picture) {
    const int edge = std::min(picture.width(), picture.height());
    return picture.copy((picture.width() - edge) / 2, (picture.height() - edge) / 2, edge, edge)
        .scaled(AVATAR_PIXELS, AVATAR_PIXELS, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage packaged_avatar(const QString &skin) {
    const QString path = packaged_avatar_path(skin);
    if (path.isEmpty())
        return {};
    // Our own file, read in the format its name gives.
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    return reader.read();
}

// Drawn when even the packaged picture is missing, so a row never shows an empty square.
QImage drawn_avatar(const QString &skin) {
    QImage picture(AVATAR_PIXELS, AVATAR_PIXELS, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool brown = skin == QLatin1String("brown");
    painter.setPen(QPen(QColor(brown ? 0x8C6A57 : 0xE3D6D0), 3));
    painter.setBrush(QColor(brown ? 0xC39274 : 0xFBF7F4));
    // The 2 px inset leaves room for the outer half of the 3 px outline.
    painter.drawEllipse(QRectF(2, 2, AVATAR_PIXELS - 4, AVATAR_PIXELS - 4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3B2927));
    painter.drawEllipse(QPointF(26, 34), 4, 4);
    painter.drawEllipse(QPointF(46, 34), 4, 4);
    painter.setBrush(QColor(0xF47B74));
    painter.drawEllipse(QPointF(20, 44), 5, 3);
    painter.drawEllipse(QPointF(52, 44), 5, 3);
    return picture;
}

} // namespace

QString packaged_avatar_path(const QString &skin) {
    // The skin is the server's text: anything but the two names could lead the path elsewhere.
    const std::optional<Skin> known = skin_from_text(skin);
    if (!known)
        return {};
    return asset_path(QStringLiteral("avatars/") + skin_text(*known) +
                      (*known == Skin::brown ? QStringLiteral(".jpg") : QStringLiteral(".png")));
}

QImage chat_avatar_picture(const QString &avatar) {
    if (avatar.isEmpty())
        return {};
    const auto decoded =
        QByteArray::fromBase64Encoding(avatar.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QImage picture = decode_received_picture(*decoded, false);
    return picture.isNull() ? QImage() : avatar_square(picture);
}

QIcon chat_avatar_icon(const QImage &picture, const QString &skin) {
    QImage shown = picture;
    if (shown.isNull())
        shown = packaged_avatar(skin);
    if (shown.isNull())
        shown = drawn_avatar(skin);
    else if (shown.size() != QSize(AVATAR_PIXELS, AVATAR_PIXELS))
        shown = avatar_square(shown);
    return QIcon(QPixmap::fromImage(shown));
}

} // namespace lintor

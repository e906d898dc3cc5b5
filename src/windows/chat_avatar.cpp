/*
 * Turns an account's avatar text into a square icon, trying three sources in order: the decoded
 * picture, the packaged picture of the skin, and a face painted in code. The first two report
 * failure as a null QImage, and chat_avatar_icon moves on while the picture is null. Whichever
 * source wins is cropped and scaled the same way, so the icon has one size.
 */
#include "windows/chat_avatar.h"

#include "common/client_config.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lintor {

namespace {

// Pictures are kept at twice the 36 px icon edge so they stay sharp on high-DPI screens without
// holding a large decoded avatar in every row.
constexpr int AVATAR_PIXELS = 72;

// Strict decoding matters here: the lenient default skips invalid characters and would hand on
// altered bytes instead of falling back.
QImage decoded_avatar(const std::optional<QString> &avatar) {
    if (!avatar || avatar->isEmpty())
        return {};
    const auto decoded =
        QByteArray::fromBase64Encoding(avatar->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QImage::fromData(*decoded);
}

// An odd leftover pixel falls on the right or bottom: 101 x 72 gives edge 72 and x = 14, cutting
// 14 columns on the left and 15 on the right.
QImage centred_square(const QImage &picture) {
    const int edge = std::min(picture.width(), picture.height());
    return picture.copy((picture.width() - edge) / 2, (picture.height() - edge) / 2, edge, edge);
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
    return asset_path(QStringLiteral("avatars/") + skin +
                      (skin == QLatin1String("brown") ? QStringLiteral(".jpg") : QStringLiteral(".png")));
}

QIcon chat_avatar_icon(const std::optional<QString> &avatar, const QString &skin) {
    QImage picture = decoded_avatar(avatar);
    if (picture.isNull())
        picture = QImage(packaged_avatar_path(skin));
    if (picture.isNull())
        picture = drawn_avatar(skin);
    // Cropping comes first, so ignoring the aspect ratio distorts nothing.
    picture = centred_square(picture).scaled(AVATAR_PIXELS, AVATAR_PIXELS, Qt::IgnoreAspectRatio,
                                             Qt::SmoothTransformation);
    return QIcon(QPixmap::fromImage(picture));
}

} // namespace lintor

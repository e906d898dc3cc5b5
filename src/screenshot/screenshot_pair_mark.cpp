/*
 * Reads one packaged picture at construction and paints it centred in a widget of fixed size.
 * Scaling waits until painting because the pixel ratio belongs to the screen the widget is on; the
 * result is kept in m_scaled and rebuilt only when that ratio differs from m_scaled_ratio.
 */
#include "screenshot/screenshot_pair_mark.h"

#include "common/client_config.h"
#include "screenshot/screenshot_stickers.h"
#include "widgets/kezu_icon.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lintor {

ScreenshotPairMark::ScreenshotPairMark(QWidget *parent) : QWidget(parent) {
    setFixedSize(40, 38);
    QImageReader reader(asset_path(QStringLiteral("pets/interactions/screenshot_pair.webp")));
    const QSize size = reader.size();
    // An unknown size still goes to the reader; a known edge above 4096 leaves m_source null, and
    // then nothing is painted.
    if (!size.isValid() || (size.width() <= 4096 && size.height() <= 4096))
        m_source = crop_to_opaque(reader.read());
}

void ScreenshotPairMark::paintEvent(QPaintEvent *) {
    if (m_source.isNull())
        return;
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    if (m_scaled.isNull() || m_scaled_ratio != ratio) {
        const int side = std::max(1, int(std::lround(ICON_SIZE * ratio)));
        QImage picture = m_source;
        if (picture.width() > side || picture.height() > side)
            picture = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_scaled = QPixmap::fromImage(picture);
        // Without the ratio the pixmap would count as one logical pixel per device pixel, so at
        // ratio 2 it would appear twice as large.
        m_scaled.setDevicePixelRatio(ratio);
        m_scaled_ratio = ratio;
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QSizeF shown = m_scaled.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), m_scaled);
}

} // namespace lintor

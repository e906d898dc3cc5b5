/*
 * Paints a stored pixmap centred over what QLabel draws, and reports a left button release as
 * clicked. The pixmap is kept apart from the label's own, so set_source has to ask for the repaint
 * itself.
 */
#include "pet/image_preview.h"

#include <QMouseEvent>
#include <QPainter>

namespace lintor {

ImagePreview::ImagePreview(QWidget *parent) : QLabel(parent) {
    setObjectName(QStringLiteral("imagePreview"));
}

void ImagePreview::set_source(const QPixmap &pixmap) {
    m_source = pixmap;
    update();
}

QRect ImagePreview::picture_rect() const {
    if (m_source.isNull())
        return {};
    const QRectF card = QRectF(rect()).adjusted(6, 6, -6, -6);
    // The device independent size keeps high-DPI pictures in proportion to the label. A 400x200
    // picture in a 212x212 label gets a 200x200 card, is fitted to 200x100 and lands at (6, 56).
    // Smaller pictures are scaled up.
    const QSizeF fitted = QSizeF(m_source.deviceIndependentSize()).scaled(card.size(), Qt::KeepAspectRatio);
    const QPointF top_left(card.x() + (card.width() - fitted.width()) / 2,
                           card.y() + (card.height() - fitted.height()) / 2);
    return QRect(QPoint(int(top_left.x()), int(top_left.y())), fitted.toSize());
}

void ImagePreview::paintEvent(QPaintEvent *event) {
    QLabel::paintEvent(event);
    if (m_source.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(picture_rect(), m_source);
}

void ImagePreview::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace lintor

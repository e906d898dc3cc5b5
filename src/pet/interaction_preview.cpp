/*
 * Draws the current movie frame cropped to a content rectangle, scaled and centred by target_rect.
 * Without a movie, a decoded frame or a content rectangle, painting falls back to HiDpiMovieLabel.
 */
#include "pet/interaction_preview.h"

#include <QMovie>
#include <QPainter>

namespace lintor {

InteractionPreview::InteractionPreview(QWidget *parent) : HiDpiMovieLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

void InteractionPreview::set_content_rect(const QRect &rect) {
    m_content_rect = rect;
    update();
}

QRect InteractionPreview::target_rect() const {
    if (m_content_rect.isEmpty())
        return {};
    // A usable render size wins over the widget's size. A 200x100 content with render size 90x66
    // becomes 90x45, and in a 94x68 label it starts at (2, 11).
    const QSize bounds = renderSize().isValid() && !renderSize().isEmpty() ? renderSize() : size();
    const QSize fitted = m_content_rect.size().scaled(bounds, Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void InteractionPreview::paintEvent(QPaintEvent *event) {
    QMovie *current = movie();
    if (!current || current->currentPixmap().isNull() || m_content_rect.isEmpty()) {
        HiDpiMovieLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target_rect(), current->currentPixmap(), m_content_rect);
}

} // namespace lintor

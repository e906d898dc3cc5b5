/*
 * Moves the whole window by mouse: a left press stores the pointer's offset from the window's
 * corner, moves with the button held place the window at pointer minus offset, and a release ends
 * the drag.
 */
#include "widgets/image_viewer_toolbar.h"

#include <QMouseEvent>

namespace lintor {

ImageViewerToolbar::ImageViewerToolbar(QWidget *parent) : QFrame(parent) {
    setCursor(Qt::ArrowCursor);
}

void ImageViewerToolbar::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    // With the pointer at (500, 300) and the corner at (460, 290), the offset is (40, 10).
    m_drag_offset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void ImageViewerToolbar::mouseMoveEvent(QMouseEvent *event) {
    if (!m_drag_offset || !(event->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    window()->move(event->globalPosition().toPoint() - *m_drag_offset);
    event->accept();
}

void ImageViewerToolbar::mouseReleaseEvent(QMouseEvent *event) {
    m_drag_offset.reset();
    QFrame::mouseReleaseEvent(event);
}

} // namespace lintor

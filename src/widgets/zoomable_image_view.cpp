/*
 * Displays one pixmap in a graphics scene and lets the user pan, zoom and refit it. The zoom
 * exists twice, in the view's transform and in a cached number, and the two have to stay in step:
 * fitting reads the number back from the transform, stepping multiplies both.
 */
#include "widgets/zoomable_image_view.h"

#include <QContextMenuEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace lintor {

ZoomableImageView::ZoomableImageView(QWidget *parent) : QGraphicsView(parent) {
    auto *scene = new QGraphicsScene(this);
    m_item = scene->addPixmap(QPixmap());
    m_item->setTransformationMode(Qt::SmoothTransformation);
    setScene(scene);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::transparent);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ZoomableImageView::set_pixmap(const QPixmap &pixmap) {
    replace_pixmap(pixmap);
    fit_image();
}

void ZoomableImageView::replace_pixmap(const QPixmap &pixmap) {
    m_item->setPixmap(pixmap);
    // Set explicitly because a scene's automatic rectangle grows but never shrinks, which would
    // leave a smaller pixmap off centre.
    scene()->setSceneRect(QRectF(pixmap.rect()));
}

QPixmap ZoomableImageView::pixmap() const {
    return m_item->pixmap();
}

void ZoomableImageView::fit_image() {
    if (m_item->pixmap().isNull())
        return;
    resetTransform();
    fitInView(m_item, Qt::KeepAspectRatio);
    // The fit scales both axes alike without rotation, so m11 is the zoom itself.
    m_zoom = transform().m11();
}

double ZoomableImageView::distance_outside_limits(double zoom) {
    // Zero inside the limits, else the distance to the limit that was passed: 0.05 gives 0.03, 15
    // gives 3.
    return std::max({MIN_ZOOM - zoom, 0.0, zoom - MAX_ZOOM});
}

bool ZoomableImageView::zoom_step_allowed(double zoom, double factor) {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0) || !std::isfinite(factor))
        return false;
    const double outside = distance_outside_limits(zoom * factor);
    // From 0.05, a step of 1.18 reaches 0.059 and is allowed, being 0.021 outside instead of 0.03;
    // the opposite step to about 0.042 is refused.
    return outside == 0.0 || outside < distance_outside_limits(zoom);
}

void ZoomableImageView::zoom_by(double factor) {
    if (!zoom_step_allowed(m_zoom, factor))
        return;
    scale(factor, factor);
    m_zoom *= factor;
}

void ZoomableImageView::sync_zoom_with_transform() {
    m_zoom = transform().m11();
}

void ZoomableImageView::wheelEvent(QWheelEvent *event) {
    zoom_by(event->angleDelta().y() > 0 ? ZOOM_STEP : 1.0 / ZOOM_STEP);
    event->accept();
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent *event) {
    fit_image();
    event->accept();
}

void ZoomableImageView::contextMenuEvent(QContextMenuEvent *event) {
    emit context_menu_requested(event->globalPos());
    event->accept();
}

} // namespace lintor

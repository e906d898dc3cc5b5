/*
 * Records the pointer path point by point and draws it as one open polyline; move reports just the
 * area of the newest segment.
 */
#include "screenshot/pen_tool.h"

#include <QPainter>
#include <QPolygon>

namespace lintor {

Annotation PenTool::press(const QPoint &point) const {
    Annotation draft = AnnotationTool::press(point);
    draft.points.append(point);
    return draft;
}

QRect PenTool::move(Annotation &draft, const QPoint &point) const {
    // A draft without points yields a segment of zero length at the new point.
    const QPoint previous = draft.points.isEmpty() ? point : draft.points.last();
    draft.points.append(point);
    draft.end = point;
    // Room for the stroke's thickness around its points: width 4 adds 6 px per side.
    const int grow = draft.width + 2;
    return rect_between(previous, point).adjusted(-grow, -grow, grow, grow);
}

void PenTool::paint(QPainter &painter, const Annotation &annotation, const AnnotationPaintContext &) const {
    // A click without movement holds one point and draws nothing.
    if (annotation.points.size() < 2)
        return;
    painter.setPen(stroke_pen(annotation));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygon(annotation.points));
}

QRect PenTool::bounds(const Annotation &annotation) const {
    if (annotation.points.isEmpty())
        return {};
    const int grow = annotation.width + 2;
    return QPolygon(annotation.points).boundingRect().adjusted(-grow, -grow, grow, grow);
}

} // namespace lintor

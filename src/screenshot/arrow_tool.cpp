/*
 * Paints an arrow as a line from start to end plus a filled triangle with its tip at the end. The
 * triangle follows from those two points alone, and bounds() has to leave room for it, because the
 * base class derives the repaint area of a drag from there.
 */
#include "screenshot/arrow_tool.h"

#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <numbers>

namespace lintor {

namespace {

constexpr double HEAD_LENGTH = 14.0;
constexpr double HEAD_ANGLE = std::numbers::pi / 6;

QPoint rounded(double x, double y) {
    return QPoint(static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y)));
}

} // namespace

QPair<QPoint, QPoint> ArrowTool::head_corners(const QPoint &start, const QPoint &end) {
    // From (0, 0) to (100, 0) the angle is 0 and the corners become (88, 7) and (88, -7). With
    // both points equal atan2 also gives 0, so the head points right.
    const double angle = std::atan2(double(end.y() - start.y()), double(end.x() - start.x()));
    const QPoint first = rounded(end.x() - HEAD_LENGTH * std::cos(angle - HEAD_ANGLE),
                                 end.y() - HEAD_LENGTH * std::sin(angle - HEAD_ANGLE));
    const QPoint second = rounded(end.x() - HEAD_LENGTH * std::cos(angle + HEAD_ANGLE),
                                  end.y() - HEAD_LENGTH * std::sin(angle + HEAD_ANGLE));
    return {first, second};
}

void ArrowTool::paint(QPainter &painter, const Annotation &annotation, const AnnotationPaintContext &) const {
    const QPen pen = stroke_pen(annotation);
    painter.setPen(pen);
    painter.drawLine(annotation.start, annotation.end);
    const auto [first, second] = head_corners(annotation.start, annotation.end);
    painter.setBrush(annotation.color);
    painter.drawPolygon(QPolygon({annotation.end, first, second}));
    painter.setBrush(Qt::NoBrush);
}

QRect ArrowTool::bounds(const Annotation &annotation) const {
    // On a short or level arrow the head reaches outside the rectangle of the two points, hence
    // its full length in the margin: 19 px at width 3.
    const int grow = int(HEAD_LENGTH) + annotation.width + 2;
    return annotation.rect().adjusted(-grow, -grow, grow, grow);
}

} // namespace lintor

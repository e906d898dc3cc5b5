/*
 * Draws a rectangle annotation as an outline in its stroke pen, leaving the inside unfilled.
 */
#include "screenshot/rect_tool.h"

#include <QPainter>

namespace lintor {

void RectTool::paint(QPainter &painter, const Annotation &annotation, const AnnotationPaintContext &) const {
    painter.setPen(stroke_pen(annotation));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(annotation.rect());
}

} // namespace lintor

/*
 * Draws the annotation's rectangle as an unfilled ellipse; the brush is cleared so the picture
 * inside stays visible.
 */
#include "screenshot/ellipse_tool.h"

#include <QPainter>

namespace lintor {

void EllipseTool::paint(QPainter &painter, const Annotation &annotation,
                        const AnnotationPaintContext &) const {
    painter.setPen(stroke_pen(annotation));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(annotation.rect());
}

} // namespace lintor

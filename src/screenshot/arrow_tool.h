#pragma once

#include "screenshot/annotation_tool.h"

#include <QPair>

namespace lintor {

// A shaft from the press to the pointer with a filled head at the pointer: 14 px long, 30° on
// each side of the shaft.
class ArrowTool : public AnnotationTool {
public:
    AnnotationKind kind() const override { return AnnotationKind::arrow; }
    void paint(QPainter &painter, const Annotation &annotation,
               const AnnotationPaintContext &context) const override;
    QRect bounds(const Annotation &annotation) const override;

    // The head's two back corners, each coordinate rounded to the nearest integer (ties to even).
    static QPair<QPoint, QPoint> head_corners(const QPoint &start, const QPoint &end);
};

} // namespace lintor

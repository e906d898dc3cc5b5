#pragma once

#include "screenshot/annotation_tool.h"

namespace lintor {

// A free-hand stroke, 4 px wide, through every pointer position in order.
class PenTool : public AnnotationTool {
public:
    AnnotationKind kind() const override { return AnnotationKind::pen; }
    ToolOptions options() const override { return {ANNOTATION_COLOR, 4}; }
    Annotation press(const QPoint &point) const override;
    // Only the new segment needs repainting.
    QRect move(Annotation &draft, const QPoint &point) const override;
    void paint(QPainter &painter, const Annotation &annotation,
               const AnnotationPaintContext &context) const override;
    QRect bounds(const Annotation &annotation) const override;
};

} // namespace lintor

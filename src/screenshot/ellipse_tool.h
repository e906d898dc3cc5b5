#pragma once

#include "screenshot/annotation_tool.h"

namespace lintor {

// The outlined ellipse inscribed in the rectangle from the press to the pointer.
class EllipseTool : public AnnotationTool {
public:
    AnnotationKind kind() const override { return AnnotationKind::ellipse; }
    void paint(QPainter &painter, const Annotation &annotation,
               const AnnotationPaintContext &context) const override;
};

} // namespace lintor

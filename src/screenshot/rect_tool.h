#pragma once

#include "screenshot/annotation_tool.h"

namespace lintor {

// An outlined rectangle from the press to the pointer.
class RectTool : public AnnotationTool {
public:
    AnnotationKind kind() const override { return AnnotationKind::rect; }
    void paint(QPainter &painter, const Annotation &annotation,
               const AnnotationPaintContext &context) const override;
};

} // namespace lintor

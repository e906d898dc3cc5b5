#pragma once

#include "screenshot/annotation_tool.h"

namespace lintor {

// A picture of the two characters scaled into its rectangle. Stickers are placed, moved and
// resized by the overlay (sticker_geometry.h), not drawn by a stroke.
class StickerTool : public AnnotationTool {
public:
    AnnotationKind kind() const override { return AnnotationKind::sticker; }
    void paint(QPainter &painter, const Annotation &annotation,
               const AnnotationPaintContext &context) const override;
    QRect bounds(const Annotation &annotation) const override {
        return annotation.rect().adjusted(-6, -6, 6, 6);
    }
};

} // namespace lintor

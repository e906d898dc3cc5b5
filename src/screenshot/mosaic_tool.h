#pragma once

#include "screenshot/annotation_tool.h"

namespace lintor {

// Pixelates what lies under the stroke: discs of 24 px around each pointer position show the
// selection reduced to blocks of about 12 × 12 px. Nearest-pixel sampling throws the detail
// away, so (unlike a blur) nothing of the original can be recovered from the picture.
class MosaicTool : public AnnotationTool {
public:
    static constexpr int BLOCK = 12;
    static constexpr int RADIUS = 12;

    AnnotationKind kind() const override { return AnnotationKind::mosaic; }
    Annotation press(const QPoint &point) const override;
    // Only the new disc needs repainting.
    QRect move(Annotation &draft, const QPoint &point) const override;
    void paint(QPainter &painter, const Annotation &annotation,
               const AnnotationPaintContext &context) const override;
    QRect bounds(const Annotation &annotation) const override;

    // `picture` shrunk to a twelfth (at least 1 × 1) and enlarged back, both nearest-pixel.
    static QImage pixelate(const QImage &picture);
};

} // namespace lintor

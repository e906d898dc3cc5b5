/*
 * Holds the behaviour the annotation tools share by default: a press starts a draft with both ends
 * at one point, and moves and the release pull its end along. Callers paint through
 * paint_annotation(), which looks up the tool by the record's kind, so they need not know the
 * concrete classes. What changes during a drag lives in the draft the caller passes in.
 */
#include "screenshot/annotation_tool.h"

#include "screenshot/arrow_tool.h"
#include "screenshot/ellipse_tool.h"
#include "screenshot/mosaic_tool.h"
#include "screenshot/pen_tool.h"
#include "screenshot/rect_tool.h"
#include "screenshot/sticker_tool.h"

#include <QPen>

namespace lintor {

Annotation AnnotationTool::press(const QPoint &point) const {
    Annotation draft;
    draft.kind = kind();
    draft.start = point;
    draft.end = point;
    draft.color = options().color;
    draft.width = options().width;
    return draft;
}

QRect AnnotationTool::move(Annotation &draft, const QPoint &point) const {
    // Measured before the end moves, so that the returned area also covers the old outline, which
    // has to be erased.
    const QRect before = bounds(draft);
    draft.end = point;
    return before.united(bounds(draft));
}

void AnnotationTool::release(Annotation &draft, const QPoint &point) const {
    draft.end = point;
}

QRect AnnotationTool::bounds(const Annotation &annotation) const {
    // With a width of 3 the margin is 5 px on each side.
    const int grow = annotation.width + 2;
    return annotation.rect().adjusted(-grow, -grow, grow, grow);
}

QPen stroke_pen(const Annotation &annotation) {
    return QPen(annotation.color, annotation.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

const AnnotationTool &annotation_tool(AnnotationKind kind) {
    // Built on the first call and kept until the program ends, so the returned references stay
    // valid.
    static const RectTool rect;
    static const EllipseTool ellipse;
    static const ArrowTool arrow;
    static const PenTool pen;
    static const MosaicTool mosaic;
    static const StickerTool sticker;
    switch (kind) {
    case AnnotationKind::ellipse:
        return ellipse;
    case AnnotationKind::arrow:
        return arrow;
    case AnnotationKind::pen:
        return pen;
    case AnnotationKind::mosaic:
        return mosaic;
    case AnnotationKind::sticker:
        return sticker;
    case AnnotationKind::rect:
        break;
    }
    return rect;
}

void paint_annotation(QPainter &painter, const Annotation &annotation,
                      const AnnotationPaintContext &context) {
    annotation_tool(annotation.kind).paint(painter, annotation, context);
}

} // namespace lintor

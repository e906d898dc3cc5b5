#pragma once

#include "screenshot/annotation.h"

#include <QHash>
#include <QImage>
#include <QRect>

class QPainter;
class QPen;

namespace lintor {

// What painting an annotation may need besides the record itself.
struct AnnotationPaintContext {
    QRect selection;
    // The selection's part of the clean snapshot, pixelated; null when no mosaic needs it.
    const QImage *pixelated = nullptr;
    const QHash<QString, QImage> *stickers = nullptr;
    // The area being repainted (overlay coordinates); a null rectangle means all of it. Tools may
    // skip what lies outside; the result inside must not change.
    QRect exposed;
};

// The stroke a tool draws with.
struct ToolOptions {
    QColor color = ANNOTATION_COLOR;
    int width = 3;
};

// One annotation tool: how a press, the moves with the button held and the release shape a draft,
// and how a finished record of its kind is painted (on screen and into the exported picture by
// the same code, so the two agree). Tools hold no state: the overlay keeps the draft. Points
// reaching move and release are already limited to the selection.
class AnnotationTool {
public:
    virtual ~AnnotationTool() = default;

    virtual AnnotationKind kind() const = 0;
    virtual ToolOptions options() const { return {}; }

    virtual Annotation press(const QPoint &point) const;
    // Returns the area (overlay coordinates) that needs repainting.
    virtual QRect move(Annotation &draft, const QPoint &point) const;
    virtual void release(Annotation &draft, const QPoint &point) const;

    virtual void paint(QPainter &painter, const Annotation &annotation,
                       const AnnotationPaintContext &context) const = 0;
    // Everything painting the record may touch.
    virtual QRect bounds(const Annotation &annotation) const;
};

// The solid stroke of a drawn record: its colour and width, round caps and joins.
QPen stroke_pen(const Annotation &annotation);

// The one tool for each kind.
const AnnotationTool &annotation_tool(AnnotationKind kind);

// Paints `annotation` with the tool of its kind.
void paint_annotation(QPainter &painter, const Annotation &annotation, const AnnotationPaintContext &context);

} // namespace lintor

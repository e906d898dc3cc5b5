/*
 * Collects pointer positions in a draft and paints a disc of the pixelated selection at each one.
 * press and move fill the point list that paint and bounds read, while the coarse picture comes
 * ready-made through the paint context.
 */
#include "screenshot/mosaic_tool.h"

#include <QBrush>
#include <QPainter>
#include <QPolygon>
#include <QTransform>

#include <algorithm>

namespace lintor {

namespace {

// One pixel beyond the radius on each side, for the rim: a centre at (100, 100) gives 87 to 113
// both ways.
QRect disc(const QPoint &centre) {
    const int reach = MosaicTool::RADIUS + 1;
    return QRect(centre - QPoint(reach, reach), centre + QPoint(reach, reach));
}

} // namespace

Annotation MosaicTool::press(const QPoint &point) const {
    Annotation draft = AnnotationTool::press(point);
    // The first point is stored at once, so a click without movement already leaves one disc.
    draft.points.append(point);
    return draft;
}

QRect MosaicTool::move(Annotation &draft, const QPoint &point) const {
    draft.points.append(point);
    draft.end = point;
    return disc(point);
}

QImage MosaicTool::pixelate(const QImage &picture) {
    if (picture.isNull())
        return {};
    // A picture of 100 × 5 shrinks to 8 × 1: without the lower bound the height would be 0.
    const QSize small(std::max(1, picture.width() / BLOCK), std::max(1, picture.height() / BLOCK));
    return picture.scaled(small, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void MosaicTool::paint(QPainter &painter, const Annotation &annotation,
                       const AnnotationPaintContext &context) const {
    if (annotation.points.isEmpty() || context.selection.isEmpty() || !context.pixelated ||
        context.pixelated->isNull())
        return;
    // Filling the discs with the pixelated picture as a texture is the union of circles as a clip,
    // without building a clip path of hundreds of circles on every frame.
    QBrush texture(*context.pixelated);
    // Moves the texture's origin to the selection's corner, so each block covers the pixels it was
    // made from.
    texture.setTransform(QTransform::fromTranslate(context.selection.left(), context.selection.top()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(texture);
    for (const QPoint &point : annotation.points) {
        // A null exposed rectangle means no culling: every disc is drawn.
        if (!context.exposed.isNull() && !context.exposed.intersects(disc(point)))
            continue;
        painter.drawEllipse(QPointF(point), RADIUS, RADIUS);
    }
    painter.setBrush(Qt::NoBrush);
}

QRect MosaicTool::bounds(const Annotation &annotation) const {
    if (annotation.points.isEmpty())
        return {};
    const int reach = RADIUS + 1;
    return QPolygon(annotation.points).boundingRect().adjusted(-reach, -reach, reach, reach);
}

} // namespace lintor

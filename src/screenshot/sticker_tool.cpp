/*
 * Paints a sticker by looking up its id in the context's pictures and scaling the image into the
 * annotation's rectangle; a missing or null picture draws nothing.
 */
#include "screenshot/sticker_tool.h"

#include <QPainter>

namespace lintor {

void StickerTool::paint(QPainter &painter, const Annotation &annotation,
                        const AnnotationPaintContext &context) const {
    if (!context.stickers)
        return;
    const auto found = context.stickers->constFind(annotation.sticker_id);
    if (found == context.stickers->constEnd() || found->isNull())
        return;
    // Save and restore keep the smoothing hint from affecting later painting.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(annotation.rect(), *found);
    painter.restore();
}

} // namespace lintor

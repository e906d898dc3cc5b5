#pragma once

#include "screenshot/rect_between.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

namespace lintor {

enum class AnnotationKind { rect, ellipse, arrow, pen, mosaic, sticker };

// What the overlay's pointer does inside a locked selection: draw with one of the five tools,
// place stickers, or (none) move the selection and pick stickers.
enum class ScreenshotTool { none, rect, ellipse, arrow, pen, mosaic, sticker };

// The annotation kind a tool draws; sticker for the sticker tool; absent for none.
bool tool_draws(ScreenshotTool tool);
AnnotationKind tool_kind(ScreenshotTool tool); // only for tool_draws() tools and sticker
QString tool_name(ScreenshotTool tool);        // "rect", ..., "sticker", or empty

// Every drawn item is in this colour.
inline const QColor ANNOTATION_COLOR{0xFF, 0x4D, 0x4F};

// One item drawn on a screenshot, in overlay coordinates. Plain value: the undo history keeps whole
// copies of the list.
struct Annotation {
    AnnotationKind kind = AnnotationKind::rect;
    QPoint start; // press position; a sticker's top-left
    QPoint end;   // current or final position; a sticker's bottom-right (inclusive)
    QColor color = ANNOTATION_COLOR;
    int width = 3;
    QList<QPoint> points; // the pen's and the mosaic's stroke
    QString sticker_id;

    QRect rect() const { return rect_between(start, end); }
    bool operator==(const Annotation &) const = default;
};

} // namespace lintor

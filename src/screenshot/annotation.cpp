/*
 * Maps each screenshot tool to the annotation kind it produces and to its text name. The switches
 * have no default label, so a compiler that checks enum switches can point out a newly added tool.
 */
#include "screenshot/annotation.h"

namespace lintor {

// The sticker tool does not count as drawing, although tool_kind has a kind for it.
bool tool_draws(ScreenshotTool tool) {
    return tool != ScreenshotTool::none && tool != ScreenshotTool::sticker;
}

AnnotationKind tool_kind(ScreenshotTool tool) {
    switch (tool) {
    case ScreenshotTool::ellipse:
        return AnnotationKind::ellipse;
    case ScreenshotTool::arrow:
        return AnnotationKind::arrow;
    case ScreenshotTool::pen:
        return AnnotationKind::pen;
    case ScreenshotTool::mosaic:
        return AnnotationKind::mosaic;
    case ScreenshotTool::sticker:
        return AnnotationKind::sticker;
    case ScreenshotTool::rect:
    // none has no kind of its own and falls out to rect, so callers must test for it first.
    case ScreenshotTool::none:
        break;
    }
    return AnnotationKind::rect;
}

QString tool_name(ScreenshotTool tool) {
    switch (tool) {
    case ScreenshotTool::rect:
        return QStringLiteral("rect");
    case ScreenshotTool::ellipse:
        return QStringLiteral("ellipse");
    case ScreenshotTool::arrow:
        return QStringLiteral("arrow");
    case ScreenshotTool::pen:
        return QStringLiteral("pen");
    case ScreenshotTool::mosaic:
        return QStringLiteral("mosaic");
    case ScreenshotTool::sticker:
        return QStringLiteral("sticker");
    case ScreenshotTool::none:
        break;
    }
    return {};
}

} // namespace lintor

/*
 * Computes the selection rectangle and the places of the things around it, as functions without
 * state that take all they need as arguments. In a drag, selection_hit names the grabbed handle,
 * drag_selection applies the pointer to the base rectangle, and snap_edges gets the moved edges
 * with the candidates. QRect's right() and bottom() are inclusive, left + width - 1, which
 * explains the single-pixel corrections.
 */
#include "screenshot/selection_geometry.h"

#include "screenshot/rect_between.h"

#include <algorithm>
#include <cstdlib>

namespace lintor {

namespace {

constexpr int HANDLE_REACH = 10;
constexpr int EDGE_REACH = 6;
constexpr int MIN_GAP = 3; // opposite edges stay this far apart: a selection of at least 4 px
constexpr int TOOLBAR_MARGIN = 8;
constexpr int EDIT_MARGIN = 48;
// Height left free in edit mode on top of the two margins, so the picture does not fill the canvas
// to its lower margin.
constexpr int EDIT_TOOLBAR_SPACE = 70;

} // namespace

int manhattan(const QPoint &a, const QPoint &b) {
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y());
}

// handle_edges reads the edges out of these letters, so changing a string changes which edges a
// drag moves.
QString handle_name(SelectionHandle handle) {
    switch (handle) {
    case SelectionHandle::lt:
        return QStringLiteral("lt");
    case SelectionHandle::rt:
        return QStringLiteral("rt");
    case SelectionHandle::lb:
        return QStringLiteral("lb");
    case SelectionHandle::rb:
        return QStringLiteral("rb");
    case SelectionHandle::l:
        return QStringLiteral("l");
    case SelectionHandle::r:
        return QStringLiteral("r");
    case SelectionHandle::t:
        return QStringLiteral("t");
    case SelectionHandle::b:
        return QStringLiteral("b");
    case SelectionHandle::move:
        return QStringLiteral("move");
    case SelectionHandle::none:
        break;
    }
    return {};
}

SnapEdges handle_edges(SelectionHandle handle) {
    if (handle == SelectionHandle::move || handle == SelectionHandle::none)
        return {};
    const QString name = handle_name(handle);
    // The order is left, right, top, bottom: "rt" sets right and top.
    return {name.contains(u'l'), name.contains(u'r'), name.contains(u't'), name.contains(u'b')};
}

QList<HandlePoint> selection_handles(const QRect &s) {
    const int cx = (s.left() + s.right()) / 2;
    const int cy = (s.top() + s.bottom()) / 2;
    return {
        {SelectionHandle::lt, s.topLeft()},         {SelectionHandle::rt, s.topRight()},
        {SelectionHandle::lb, s.bottomLeft()},      {SelectionHandle::rb, s.bottomRight()},
        {SelectionHandle::l, QPoint(s.left(), cy)}, {SelectionHandle::r, QPoint(s.right(), cy)},
        {SelectionHandle::t, QPoint(cx, s.top())},  {SelectionHandle::b, QPoint(cx, s.bottom())},
    };
}

// The tests run from most to least specific. Corners come first in selection_handles, so they win
// where reaches overlap on a small selection; then come the edge strips, with left and right
// before top and bottom, and last the interior.
SelectionHandle selection_hit(const QRect &selection, const QPoint &point, bool tool_active) {
    if (selection.isEmpty())
        return SelectionHandle::none;
    for (const HandlePoint &handle : selection_handles(selection)) {
        // Manhattan distance makes the reach a diamond: an offset of (6, 4) sums to 10 and hits,
        // (6, 5) sums to 11 and misses.
        if (manhattan(handle.point, point) <= HANDLE_REACH)
            return handle.handle;
    }
    // The enlarged rectangle bounds the strips; without it a point far above the selection but in
    // line with its left edge would grab that edge.
    if (selection.adjusted(-EDGE_REACH, -EDGE_REACH, EDGE_REACH, EDGE_REACH).contains(point)) {
        if (std::abs(point.x() - selection.left()) <= EDGE_REACH)
            return SelectionHandle::l;
        if (std::abs(point.x() - selection.right()) <= EDGE_REACH)
            return SelectionHandle::r;
        if (std::abs(point.y() - selection.top()) <= EDGE_REACH)
            return SelectionHandle::t;
        if (std::abs(point.y() - selection.bottom()) <= EDGE_REACH)
            return SelectionHandle::b;
    }
    // With a tool active the interior gives none, so only handles and edges still adjust the
    // selection.
    if (!tool_active && selection.contains(point))
        return SelectionHandle::move;
    return SelectionHandle::none;
}

QRect manual_selection(const QPoint &start, const QPoint &pointer, const QRect &bounds,
                       const QList<QRect> &candidates) {
    const QRect rect = rect_between(start, pointer).intersected(bounds);
    if (rect.isEmpty())
        return rect;
    SnapEdges edges;
    // Only the edges that follow the pointer may snap; the corner where the drag began stays put.
    // Dragging from (100, 100) to (40, 160) frees the left and bottom edges.
    edges.right = pointer.x() >= start.x();
    edges.left = !edges.right;
    edges.bottom = pointer.y() >= start.y();
    edges.top = !edges.bottom;
    return snap_edges(rect, candidates, edges, bounds);
}

QRect drag_selection(SelectionHandle handle, const QRect &base, const QPoint &origin, const QPoint &pointer,
                     const QRect &bounds, const QList<QRect> &candidates) {
    if (handle == SelectionHandle::none)
        return base;
    if (handle == SelectionHandle::move) {
        // The shift counts from origin, so base must be the rectangle as it was with the pointer
        // there; passing the already moved one would add the shift twice.
        const QPoint delta = pointer - origin;
        // Within bounds 0 to 1919 a 300 px wide selection can start at 1620 at most. If it is
        // wider than the bounds, std::max keeps the upper limit from falling below the lower one,
        // which std::clamp does not allow, and the left edge is pinned.
        const int left = std::clamp(base.left() + delta.x(), bounds.left(),
                                    std::max(bounds.left(), bounds.right() - base.width() + 1));
        const int top = std::clamp(base.top() + delta.y(), bounds.top(),
                                   std::max(bounds.top(), bounds.bottom() - base.height() + 1));
        return QRect(QPoint(left, top), base.size());
    }
    const SnapEdges edges = handle_edges(handle);
    QRect rect = base;
    // When the range is empty the low end wins, again to give std::clamp valid limits.
    const auto limit = [](int value, int low, int high) {
        return std::clamp(value, low, std::max(low, high));
    };
    // With right at 109 the left edge stops at 106, leaving a width of 4; the edges cannot cross.
    if (edges.left)
        rect.setLeft(limit(pointer.x(), bounds.left(), rect.right() - MIN_GAP));
    if (edges.right)
        rect.setRight(limit(pointer.x(), rect.left() + MIN_GAP, bounds.right()));
    if (edges.top)
        rect.setTop(limit(pointer.y(), bounds.top(), rect.bottom() - MIN_GAP));
    if (edges.bottom)
        rect.setBottom(limit(pointer.y(), rect.top() + MIN_GAP, bounds.bottom()));
    return snap_edges(rect, candidates, edges, bounds);
}

// Returns a null rectangle when nothing of at least 4 by 4 px contains the point. Among equal
// areas the earlier entry wins, so the order of the list matters.
QRect smallest_containing(const QList<QRect> &rects, const QPoint &point) {
    QRect best;
    qint64 best_area = 0;
    for (const QRect &rect : rects) {
        if (rect.width() < 4 || rect.height() < 4 || !rect.contains(point))
            continue;
        // Widened before multiplying so that a large rectangle cannot overflow int.
        const qint64 area = qint64(rect.width()) * rect.height();
        if (best.isNull() || area < best_area) {
            best = rect;
            best_area = area;
        }
    }
    return best;
}

QPoint toolbar_position(const QRect &selection, const QSize &toolbar, const QSize &overlay) {
    // Lines the bar up with the selection's right edge: right 1000 and a 600 px bar give x 400,
    // while right 300 would give -300 and is raised to 8.
    const int x = std::min(std::max(TOOLBAR_MARGIN, selection.right() - toolbar.width()),
                           overlay.width() - toolbar.width() - TOOLBAR_MARGIN);
    int y = selection.bottom() + TOOLBAR_MARGIN;
    // Goes above the selection if there is no room below. On a 1080 px overlay a 52 px bar under
    // bottom 1030 would end at 1090, past 1072. If above does not fit either, the last line puts
    // it at 8, over the selection.
    if (y + toolbar.height() > overlay.height() - TOOLBAR_MARGIN)
        y = selection.top() - toolbar.height() - TOOLBAR_MARGIN;
    return QPoint(x, std::max(TOOLBAR_MARGIN, y));
}

QRect size_label_rect(const QRect &selection) {
    // Top 100 puts the 24 px label at 73, with 3 px free below it. Near the upper border it stops
    // at 0 and may cover the selection.
    const int top = selection.top() - 27;
    return QRect(selection.left(), top < 0 ? 0 : top, 150, 24);
}

QPoint sticker_palette_position(int button_centre_x, const QRect &toolbar, const QSize &palette,
                                const QSize &overlay) {
    const int x = std::min(std::max(TOOLBAR_MARGIN, button_centre_x - palette.width() / 2),
                           std::max(TOOLBAR_MARGIN, overlay.width() - palette.width() - TOOLBAR_MARGIN));
    int y = toolbar.top() - palette.height() - TOOLBAR_MARGIN;
    // Too little room above the tool bar moves the palette below it; the clamp then keeps it on
    // the overlay as far as its height allows.
    if (y < TOOLBAR_MARGIN)
        y = toolbar.bottom() + TOOLBAR_MARGIN;
    y = std::clamp(y, TOOLBAR_MARGIN,
                   std::max(TOOLBAR_MARGIN, overlay.height() - palette.height() - TOOLBAR_MARGIN));
    return QPoint(x, y);
}

// A 1920 by 1080 canvas leaves 1824 by 914. A 3000 by 2000 picture shrinks to 1371 by 914 and
// lands at (274, 48); one that already fits keeps its size.
QRect edit_picture_rect(const QSize &picture, const QSize &canvas) {
    const QSize available(std::max(1, canvas.width() - 2 * EDIT_MARGIN),
                          std::max(1, canvas.height() - 2 * EDIT_MARGIN - EDIT_TOOLBAR_SPACE));
    QSize size = picture;
    // A very flat picture could round to zero height, as 10000 by 1 would here, so each side is
    // kept at 1 or more.
    if (size.width() > available.width() || size.height() > available.height())
        size = size.scaled(available, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const int left = (canvas.width() - size.width()) / 2;
    const int top = std::max(EDIT_MARGIN, (canvas.height() - EDIT_TOOLBAR_SPACE - size.height()) / 2);
    return QRect(QPoint(left, top), size);
}

} // namespace lintor

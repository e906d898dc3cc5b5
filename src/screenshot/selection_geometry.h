#pragma once

#include "screenshot/snap_edges.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace lintor {

// The part of the selection a press took hold of: a corner, an edge, or the whole body.
enum class SelectionHandle { none, lt, rt, lb, rb, l, r, t, b, move };

// "lt", "rt", ..., "move", or empty for none.
QString handle_name(SelectionHandle handle);
// The edges a handle moves (none for the body, which is never snapped).
SnapEdges handle_edges(SelectionHandle handle);

struct HandlePoint {
    SelectionHandle handle;
    QPoint point;
};

// The eight handle points in hit-test order: lt, rt, lb, rb, l, r, t, b. Qt's inclusive edges;
// edge midpoints are the integer mean of the two corners.
QList<HandlePoint> selection_handles(const QRect &selection);

// What a press at `point` grabs of a locked selection: a handle within 10 px (Manhattan), else an
// edge within 6 px while inside the selection grown by 6 px, else the body when no annotation tool
// is active and the point is inside; else none.
SelectionHandle selection_hit(const QRect &selection, const QPoint &point, bool tool_active);

// The rectangle being dragged out from `start` to `pointer` (both included), clipped to `bounds`,
// with the edges under the pointer snapped to `candidates`.
QRect manual_selection(const QPoint &start, const QPoint &pointer, const QRect &bounds,
                       const QList<QRect> &candidates);

// The selection while `handle` is dragged from `origin` to `pointer`, starting from `base`. The
// body moves without resizing and stays inside `bounds`; edges follow the pointer but never come
// closer than 3 px to the opposite edge (so at least 4 × 4), then snap to `candidates`.
QRect drag_selection(SelectionHandle handle, const QRect &base, const QPoint &origin, const QPoint &pointer,
                     const QRect &bounds, const QList<QRect> &candidates);

// The smallest rectangle (by area; the first of equals) of at least 4 × 4 that holds `point`, or
// a null rectangle.
QRect smallest_containing(const QList<QRect> &rects, const QPoint &point);

// Top-left of the tool bar: right-aligned 8 px under the selection, above it when there is no room
// below, never closer than 8 px to the overlay's left or top edge.
QPoint toolbar_position(const QRect &selection, const QSize &toolbar, const QSize &overlay);

// The 150 × 24 size label, 27 px above the selection or at the top edge when there is no room.
QRect size_label_rect(const QRect &selection);

// Top-left of the sticker palette, centred over the sticker button (x, in overlay coordinates),
// above the tool bar or below it when there is no room, and inside the overlay.
QPoint sticker_palette_position(int button_centre_x, const QRect &toolbar, const QSize &palette,
                                const QSize &overlay);

// Where an edited picture sits on a canvas: scaled (keeping its aspect ratio) to fit inside a 48 px
// margin with room for the tool bar, never enlarged, centred horizontally, at least 48 px down.
QRect edit_picture_rect(const QSize &picture, const QSize &canvas);

// Manhattan length of `a` − `b`.
int manhattan(const QPoint &a, const QPoint &b);

} // namespace lintor

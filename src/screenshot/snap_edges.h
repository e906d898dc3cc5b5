#pragma once

#include <QList>
#include <QRect>

namespace lintor {

// Which edges of a rectangle are being moved by the user, and so may snap.
struct SnapEdges {
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
};

inline constexpr int SNAP_THRESHOLD = 8;

// `rect` with each chosen edge moved onto the nearest candidate edge of the same axis within
// `threshold` px of where it started (inclusive; the first collected wins a tie). Only candidates
// beside the rectangle's span widened by the threshold attract an edge, and every test uses the
// initial rectangle. A result narrower or lower than 4 px, or not wholly inside `bounds`, is
// discarded whole: the initial rectangle comes back.
QRect snap_edges(const QRect &rect, const QList<QRect> &candidates, SnapEdges edges, const QRect &bounds,
                 int threshold = SNAP_THRESHOLD);

} // namespace lintor

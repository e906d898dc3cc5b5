/*
 * Pulls the edges a user is moving onto nearby edges of other rectangles. For each axis with a
 * moving edge the candidate coordinates are gathered once, then each moving edge looks up its own
 * nearest one. The combined result is checked for size and bounds at the end, so the snaps hold
 * together or are dropped together.
 */
#include "screenshot/snap_edges.h"

#include <cstdlib>
#include <optional>

namespace lintor {

namespace {

enum class Axis { horizontal, vertical };

// The candidate coordinates an edge of `axis` may snap to: left and right edges of candidates
// that lie beside the rectangle's vertical span (horizontal axis), or top and bottom edges of
// those beside its horizontal span.
QList<int> collect(const QRect &rect, const QList<QRect> &candidates, Axis axis, int threshold) {
    QList<int> coordinates;
    for (const QRect &candidate : candidates) {
        if (axis == Axis::horizontal) {
            // With threshold 8 and a rectangle covering rows 100 to 200, a candidate ending at row
            // 92 still counts and one ending at row 91 is skipped.
            if (candidate.bottom() < rect.top() - threshold || candidate.top() > rect.bottom() + threshold)
                continue;
            coordinates << candidate.left() << candidate.right();
        } else {
            if (candidate.right() < rect.left() - threshold || candidate.left() > rect.right() + threshold)
                continue;
            coordinates << candidate.top() << candidate.bottom();
        }
    }
    return coordinates;
}

std::optional<int> nearest_within(int position, const QList<int> &coordinates, int threshold) {
    std::optional<int> best;
    int best_distance = 0;
    for (int value : coordinates) {
        const int distance = std::abs(value - position);
        if (distance > threshold)
            continue;
        // Strict less-than keeps the first of equals: from 100, the coordinates 95 and 105 are
        // both 5 away, and 95 stays if it was collected first.
        if (!best || distance < best_distance) {
            best = value;
            best_distance = distance;
        }
    }
    return best;
}

} // namespace

QRect snap_edges(const QRect &rect, const QList<QRect> &candidates, SnapEdges edges, const QRect &bounds,
                 int threshold) {
    if (candidates.isEmpty())
        return rect;
    QRect result = rect;
    const QList<int> columns =
        edges.left || edges.right ? collect(rect, candidates, Axis::horizontal, threshold) : QList<int>();
    const QList<int> rows =
        edges.top || edges.bottom ? collect(rect, candidates, Axis::vertical, threshold) : QList<int>();
    // Lookups start from rect, not result, so one edge's snap cannot influence another's. setLeft
    // and its siblings move one edge and leave the opposite one in place.
    if (edges.left) {
        if (const auto value = nearest_within(rect.left(), columns, threshold))
            result.setLeft(*value);
    }
    if (edges.right) {
        if (const auto value = nearest_within(rect.right(), columns, threshold))
            result.setRight(*value);
    }
    if (edges.top) {
        if (const auto value = nearest_within(rect.top(), rows, threshold))
            result.setTop(*value);
    }
    if (edges.bottom) {
        if (const auto value = nearest_within(rect.bottom(), rows, threshold))
            result.setBottom(*value);
    }
    // Two edges can each snap within the threshold and still come too close: columns 100 to 110
    // snapping to 104 and 105 leave a width of 2.
    if (result.width() < 4 || result.height() < 4 || !bounds.contains(result))
        return rect;
    return result;
}

} // namespace lintor

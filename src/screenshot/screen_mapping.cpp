#include "screenshot/screen_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lintor {

namespace {

// Rounds half to even, as the conversion is specified, so that a point exactly between two
// device pixels maps the same way on every platform.
// Out-of-range values (a platform reporting nonsense) end at the limits of int rather than in
// undefined behaviour.
int round_even(double value) {
    return static_cast<int>(std::clamp(std::nearbyint(value), double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

int scale_axis(int value, int from_origin, int from_extent, int to_origin, int to_extent) {
    if (from_extent <= 0)
        return to_origin;
    return round_even(double(to_origin) + (double(value) - from_origin) * to_extent / from_extent);
}

qint64 axis_gap(int value, int low, int high) {
    return std::max<qint64>({qint64(low) - value, 0, qint64(value) - high});
}

} // namespace

QPoint ScreenMapping::to_physical(const QPoint &logical_point) const {
    return QPoint(
        scale_axis(logical_point.x(), logical.x(), logical.width(), physical.x(), physical.width()),
        scale_axis(logical_point.y(), logical.y(), logical.height(), physical.y(), physical.height()));
}

QPoint ScreenMapping::to_logical(const QPoint &physical_point) const {
    return QPoint(
        scale_axis(physical_point.x(), physical.x(), physical.width(), logical.x(), logical.width()),
        scale_axis(physical_point.y(), physical.y(), physical.height(), logical.y(), logical.height()));
}

int nearest_screen(const QPoint &point, const QList<ScreenMapping> &mappings, ScreenSpace space) {
    int best = -1;
    qint64 best_distance = std::numeric_limits<qint64>::max();
    for (int i = 0; i < mappings.size(); ++i) {
        const QRect &rect = space == ScreenSpace::physical ? mappings[i].physical : mappings[i].logical;
        const qint64 dx = axis_gap(point.x(), rect.left(), rect.right());
        const qint64 dy = axis_gap(point.y(), rect.top(), rect.bottom());
        const qint64 distance = dx * dx + dy * dy;
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

} // namespace lintor

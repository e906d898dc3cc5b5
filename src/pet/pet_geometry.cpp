/*
 * Calculates where the pet window and its parts go, keeping no state beyond the preset table.
 * Design measures are multiplied by a scale and rounded. A dropped window is settled within one
 * area, while after a screen change choose_screen picks the target and relocate_on_screens carries
 * the window's corner distances over to it. QRect's right() and bottom() name the last pixel
 * inside, hence the + 1 corrections.
 */
#include "pet/pet_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lintor {

const QList<SizePreset> &SIZE_PRESETS() {
    static const QList<SizePreset> presets = {
        {QStringLiteral("small"), QSize(200, 230), QStringLiteral("小巧")},
        {QStringLiteral("standard"), QSize(260, 300), QStringLiteral("标准")},
        {QStringLiteral("large"), QSize(340, 390), QStringLiteral("大号")},
    };
    return presets;
}

const SizePreset &size_preset_named(const QString &name) {
    for (const SizePreset &preset : SIZE_PRESETS()) {
        if (preset.name == name)
            return preset;
    }
    // The fallback is taken by index, so "standard" must stay second in the table.
    return SIZE_PRESETS()[1];
}

int scaled_value(double s, int value) {
    return static_cast<int>(std::lround(value * s));
}

// Position and size are rounded apart, so an end can miss the scaled design edge: at 1.5, x 1 and
// w 1 both become 2 and end at 4, while design edge 2 scales to 3.
QRect scaled_rect(double s, int x, int y, int w, int h) {
    return QRect(scaled_value(s, x), scaled_value(s, y), scaled_value(s, w), scaled_value(s, h));
}

QPoint settle_point(const QRect &rect, const QRect &area, int threshold) {
    // Greatest x at which the rectangle still fits: 1660 for a 260 px width in an area spanning 0
    // to 1919.
    const int right = area.right() - rect.width() + 1;
    const int bottom = area.bottom() - rect.height() + 1;
    int x = rect.x();
    int y = rect.y();
    if (!area.contains(rect)) {
        // The inner max keeps an oversized window at the left or top edge. This path does not
        // snap, so an axis that already fitted keeps its coordinate.
        x = std::min(std::max(x, area.left()), std::max(area.left(), right));
        y = std::min(std::max(y, area.top()), std::max(area.top(), bottom));
        return QPoint(x, y);
    }
    const auto snap = [threshold](int value, int low, int high) {
        const int to_low = std::abs(value - low);
        const int to_high = std::abs(value - high);
        // An edge exactly threshold px away still catches, and a tie goes to the left or top one.
        if (to_low > threshold && to_high > threshold)
            return value;
        return to_low <= to_high ? low : high;
    };
    return QPoint(snap(x, area.left(), right), snap(y, area.top(), bottom));
}

namespace {

qint64 overlap_area(const QRect &a, const QRect &b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

qint64 squared_distance(const QPoint &point, const QRect &area) {
    const qint64 dx = point.x() < area.left()    ? area.left() - point.x()
                      : point.x() > area.right() ? point.x() - area.right()
                                                 : 0;
    const qint64 dy = point.y() < area.top()      ? area.top() - point.y()
                      : point.y() > area.bottom() ? point.y() - area.bottom()
                                                  : 0;
    return dx * dx + dy * dy;
}

} // namespace

int choose_screen(const QRect &frame, const QList<ScreenArea> &screens) {
    const QPoint centre = frame.center();
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i].geometry.contains(centre))
            return i;
    }
    int best = -1;
    // Starts below any real overlap, so the first screen is taken even at overlap 0; equal
    // overlaps are then decided by distance from the centre.
    qint64 best_overlap = -1;
    qint64 best_distance = std::numeric_limits<qint64>::max();
    for (int i = 0; i < screens.size(); ++i) {
        const qint64 overlap = overlap_area(frame, screens[i].available);
        const qint64 distance = squared_distance(centre, screens[i].available);
        if (overlap > best_overlap || (overlap == best_overlap && distance < best_distance)) {
            best = i;
            best_overlap = overlap;
            best_distance = distance;
        }
    }
    return best;
}

QPoint clamp_into(const QRect &rect, const QRect &area) {
    const int x = std::min(std::max(rect.x(), area.left()), area.right() - rect.width() + 1);
    const int y = std::min(std::max(rect.y(), area.top()), area.bottom() - rect.height() + 1);
    return QPoint(x, y);
}

QPoint relocate_on_screens(const QRect &rect, const QRect &previous_area, const QList<ScreenArea> &screens) {
    const int index = choose_screen(rect, screens);
    if (index < 0)
        return rect.topLeft();
    const QRect area = screens[index].available;
    if (previous_area.isNull() || previous_area == area)
        return area.contains(rect) ? rect.topLeft() : clamp_into(rect, area);
    // The corner it kept to: the nearer edge on each axis of the area it stood in.
    const int to_left = rect.left() - previous_area.left();
    const int to_right = previous_area.right() - rect.right();
    const int to_top = rect.top() - previous_area.top();
    const int to_bottom = previous_area.bottom() - rect.bottom();
    // A 260 px window 20 px from right edge 1919, moved to an area ending at 1279, gets x = 1279 -
    // 20 - 260 + 1 = 1000. A negative distance, from a window that stuck out, counts as 0.
    const int x = to_left <= to_right ? area.left() + std::max(0, to_left)
                                      : area.right() - std::max(0, to_right) - rect.width() + 1;
    const int y = to_top <= to_bottom ? area.top() + std::max(0, to_top)
                                      : area.bottom() - std::max(0, to_bottom) - rect.height() + 1;
    return clamp_into(QRect(QPoint(x, y), rect.size()), area);
}

QPoint place_beside(const QPoint &wanted, const QSize &size, const QList<QRect> &taken, const QRect &area,
                    int gap) {
    const auto is_free = [&taken](const QRect &rect) {
        return std::none_of(taken.begin(), taken.end(),
                            [&rect](const QRect &other) { return other.intersects(rect); });
    };
    const QRect rect(wanted, size);
    if (is_free(rect))
        return wanted;
    for (const QRect &other : taken) {
        if (!other.intersects(rect))
            continue;
        // For a neighbour covering x 100 to 359, a 260 px window and gap 12, the left place is
        // -172 and the right one 372, which leaves columns 360 to 371 free.
        const QPoint candidates[] = {
            {other.left() - gap - size.width(), other.top()},
            {other.right() + 1 + gap, other.top()},
            {other.left(), other.top() - gap - size.height()},
            {other.left(), other.bottom() + 1 + gap},
        };
        for (const QPoint &candidate : candidates) {
            const QRect placed(candidate, size);
            // A place beside one neighbour may still cover another, so it is checked against the
            // whole list.
            if ((area.isNull() || area.contains(placed)) && is_free(placed))
                return candidate;
        }
    }
    return wanted;
}

} // namespace lintor

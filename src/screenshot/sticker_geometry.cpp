/*
 * Computes sticker rectangles for placing, moving, resizing and wheel steps, limited by the
 * selection. Resizing works on a fractional width and derives the height from the aspect ratio; a
 * wheel step is turned into a made-up pointer position and goes through the same path. QRect's
 * right and bottom are inclusive, hence the many + 1 and - 1 terms.
 */
#include "screenshot/sticker_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lintor {

namespace {

constexpr int MAX_STICKER_SIDE = 160;
constexpr int MIN_STICKER_WIDTH = 32;
constexpr double WHEEL_FACTOR = 1.12;

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int round_even(double value) {
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

QRect initial_sticker_rect(const QSize &picture, const QRect &selection) {
    if (picture.isEmpty() || selection.isEmpty())
        return {};
    // The picture's longer side, so that a picture is never enlarged but a narrow one is not
    // shrunk to its shorter side either.
    const int side = std::min({MAX_STICKER_SIDE, selection.width(), selection.height(),
                               std::max(picture.width(), picture.height())});
    // A very flat picture can scale to zero height: 1000 × 2 fitted to 160 gives 160 × 0, which
    // expandedTo raises to 160 × 1.
    QRect rect(QPoint(0, 0), picture.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    rect.moveCenter(selection.center());
    return rect;
}

QRect moved_sticker(const QRect &start, const QPoint &delta, const QRect &selection) {
    QRect rect = start.translated(delta);
    // In a selection covering columns 0 to 99, a sticker 30 wide may start at 70 at most. The
    // inner max keeps the upper limit from falling below the lower one, which std::clamp does not
    // allow; a sticker that is too wide sits at the left edge.
    const int left = std::clamp(rect.left(), selection.left(),
                                std::max(selection.left(), selection.right() - rect.width() + 1));
    const int top = std::clamp(rect.top(), selection.top(),
                               std::max(selection.top(), selection.bottom() - rect.height() + 1));
    rect.moveTopLeft(QPoint(left, top));
    return rect;
}

QRect resized_sticker(const QRect &start, const QPoint &pointer, const QRect &selection) {
    const double ratio = double(start.width()) / std::max(1, start.height());
    // The axis that asks for the larger sticker wins. A 100 × 50 sticker at 0,0 with the pointer
    // at 119,79 wants 120 from x and 80 × 2 = 160 from y, so it becomes 160 × 80 if there is room.
    const double wanted =
        std::max(double(pointer.x() - start.left() + 1), double(pointer.y() - start.top() + 1) * ratio);
    const double maximum = std::min(double(selection.right() - start.left() + 1),
                                    double(selection.bottom() - start.top() + 1) * ratio);
    // Both limits are adjusted so that the lower never exceeds the upper, even when the room is
    // under 32 px or gone.
    const double width =
        std::clamp(wanted, std::min(double(MIN_STICKER_WIDTH), maximum), std::max(maximum, 1.0));
    const QSize size(std::max(1, round_even(width)), std::max(1, round_even(width / ratio)));
    return QRect(start.topLeft(), size);
}

QRect wheel_resized_sticker(const QRect &rect, int delta, const QRect &selection) {
    if (delta == 0)
        return rect;
    const double factor = delta > 0 ? WHEEL_FACTOR : 1.0 / WHEEL_FACTOR;
    // The - 1 cancels the + 1 in resized_sticker: 100 × 50 enlarged puts the pointer 111,55 from
    // the corner and gives 112 × 56.
    const QPoint pointer = rect.topLeft() + QPoint(round_even(rect.width() * factor) - 1,
                                                   round_even(rect.height() * factor) - 1);
    return resized_sticker(rect, pointer, selection);
}

bool near_resize_corner(const QRect &sticker, const QPoint &point) {
    const QPoint corner = sticker.bottomRight();
    return std::abs(point.x() - corner.x()) + std::abs(point.y() - corner.y()) <= STICKER_CORNER_REACH;
}

} // namespace lintor

/*
 * Places the chat window by arithmetic on rectangles. Four candidate places around the pet are
 * tried in order of preference, and if none has room, the least short one is clamped into the
 * area. A remembered frame is returned unchanged or refused, never repaired.
 */
#include "app/chat_window_placement.h"

#include "app/window_rescue.h"

#include <algorithm>
#include <array>

namespace lintor {

namespace {

constexpr int MIN_SIDE = 200;
constexpr int MAX_SIDE = 10000;

int clamped(int value, int low, int high) {
    // A frame larger than the area gives high < low, which std::clamp forbids; low keeps its
    // top-left corner in view.
    return high < low ? low : std::clamp(value, low, high);
}

} // namespace

QPoint chat_window_beside_pet(const QSize &frame, const QRect &pet, const QRect &area) {
    const int top = clamped(pet.top(), area.top(), area.bottom() + 1 - frame.height());
    const int left = clamped(pet.left(), area.left(), area.right() + 1 - frame.width());
    struct Side {
        int room;   // free space on that side of the pet, within the area
        int needed; // what the frame needs there
        QPoint place;
    };
    // QRect's right() is left + width - 1, hence the + 1 terms. With area x 0 to 1919, pet x 1700
    // to 1799 and a 400 wide frame, the right has 108, the left 1688, so x is 1288.
    const std::array<Side, 4> sides = {{
        {area.right() - pet.right() - CHAT_PET_GAP, frame.width(), {pet.right() + 1 + CHAT_PET_GAP, top}},
        {pet.left() - area.left() - CHAT_PET_GAP,
         frame.width(),
         {pet.left() - CHAT_PET_GAP - frame.width(), top}},
        {area.bottom() - pet.bottom() - CHAT_PET_GAP,
         frame.height(),
         {left, pet.bottom() + 1 + CHAT_PET_GAP}},
        {pet.top() - area.top() - CHAT_PET_GAP,
         frame.height(),
         {left, pet.top() - CHAT_PET_GAP - frame.height()}},
    }};
    for (const Side &side : sides) {
        if (side.room >= side.needed)
            return side.place;
    }
    // No side has room: the roomiest, pushed back into the area where the frame fits.
    const Side &best = *std::max_element(sides.begin(), sides.end(), [](const Side &a, const Side &b) {
        // Compares the shortfall, not the bare room, since widths and heights differ: 100 short
        // beats 150 short.
        return a.room - a.needed < b.room - b.needed;
    });
    return {clamped(best.place.x(), area.left(), area.right() + 1 - frame.width()),
            clamped(best.place.y(), area.top(), area.bottom() + 1 - frame.height())};
}

std::optional<QRect> usable_remembered_frame(const std::optional<QRect> &remembered,
                                             const QList<QRect> &areas) {
    if (!remembered || areas.isEmpty())
        return std::nullopt;
    const QRect &frame = *remembered;
    if (frame.width() < MIN_SIDE || frame.height() < MIN_SIDE || frame.width() > MAX_SIDE ||
        frame.height() > MAX_SIDE)
        return std::nullopt;
    // Any rescue means the frame is out of reach; the moved rectangle is dropped.
    if (rescued_window_frame(frame, areas, areas.first()))
        return std::nullopt;
    return frame;
}

} // namespace lintor

/*
 * Decides from plain rectangles whether a window can still be grabbed by its top strip, and
 * computes a centred replacement frame if not.
 */
#include "app/window_rescue.h"

#include <algorithm>

namespace lintor {

std::optional<QRect> rescued_window_frame(const QRect &frame, const QList<QRect> &available_areas,
                                          const QRect &target_area) {
    if (available_areas.isEmpty())
        return std::nullopt;
    const QRect strip(frame.x(), frame.y(), frame.width(), std::min(40, frame.height()));
    for (const QRect &area : available_areas) {
        const QRect overlap = strip.intersected(area);
        // One area must offer the whole overlap; pieces on two screens are not added up. A frame
        // narrower than 80 or lower than 16 can never pass.
        if (overlap.width() >= 80 && overlap.height() >= 16)
            return std::nullopt;
    }
    const int width = std::min(frame.width(), target_area.width());
    const int height = std::min(frame.height(), target_area.height());
    // A 400-wide frame in a 1920-wide area starting at 0 lands at 760.
    const int left = target_area.left() + std::max(0, (target_area.width() - width) / 2);
    const int top = target_area.top() + std::max(0, (target_area.height() - height) / 2);
    return QRect(left, top, width, height);
}

} // namespace lintor

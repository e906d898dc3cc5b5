#pragma once

#include <QList>
#include <QRect>

#include <optional>

namespace lintor {

// Where to put a window whose title bar cannot be reached: the top strip of `frame` (its full
// width, at most 40 px high) counts as reachable when it overlaps some available screen area by
// at least 80 × 16 px. Otherwise the frame, shrunk to fit `target_area` where needed, is centred
// in it. Absent when nothing needs to move (or there are no screens).
std::optional<QRect> rescued_window_frame(const QRect &frame, const QList<QRect> &available_areas,
                                          const QRect &target_area);

} // namespace lintor

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace lintor {

// Where stickers go and how they follow the pointer. Every result stays inside the selection.

inline constexpr int STICKER_CORNER_REACH = 14;

// A new sticker: its picture scaled (keeping the aspect ratio) to fit a square whose side is the
// smallest of 160 px, the selection's width and height and the picture's longer side (never
// enlarged), centred on the selection.
QRect initial_sticker_rect(const QSize &picture, const QRect &selection);

// `start` shifted by `delta`, then pushed back wholly inside the selection.
QRect moved_sticker(const QRect &start, const QPoint &delta, const QRect &selection);

// `start` resized from its fixed top-left towards `pointer`, keeping its aspect ratio: at least
// 32 px wide unless the room to the selection's right or bottom edge is smaller, never beyond it.
QRect resized_sticker(const QRect &start, const QPoint &pointer, const QRect &selection);

// One wheel step: 1.12 times larger for a positive delta, 1 / 1.12 otherwise, by the resize rule.
QRect wheel_resized_sticker(const QRect &rect, int delta, const QRect &selection);

// Whether `point` is within 14 px (Manhattan) of the sticker's bottom-right corner.
bool near_resize_corner(const QRect &sticker, const QPoint &point);

} // namespace lintor

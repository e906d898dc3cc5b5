#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace lintor {

// Where the chat window opens: beside its pet, on the pet's screen, never over it (the pet would
// cover the input and the send button). Pure functions over injected screens.

// The gap between the pet and the chat window.
inline constexpr int CHAT_PET_GAP = 12;

// The frame's top-left for a frame of `frame` size beside `pet` inside `area` (the available
// area of the pet's screen): to the pet's right when it fits there, else to its left, else below,
// else above, its top (or left) level with the pet's as far as the area allows; when no side has
// room, the side with the most, kept inside the area as far as the frame fits.
QPoint chat_window_beside_pet(const QSize &frame, const QRect &pet, const QRect &area);

// A remembered frame counts only while its title bar can still be reached on one of `areas` (the
// rule of rescued_window_frame) and its size is sane; else nothing.
std::optional<QRect> usable_remembered_frame(const std::optional<QRect> &remembered,
                                             const QList<QRect> &areas);

} // namespace lintor

#pragma once

#include <QPoint>
#include <QRect>

#include <algorithm>

namespace lintor {

// The rectangle with corners `a` and `b`, both included, whichever way round they are.
// (QRect(a, b).normalized() is not that: it swaps the corners as if the width were negative and
// loses a pixel on each flipped axis.)
inline QRect rect_between(const QPoint &a, const QPoint &b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace lintor

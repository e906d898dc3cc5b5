#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

class QScreen;

namespace lintor {

// One screen in both coordinate systems: `physical` in the windowing system's pixels (where window
// and element rectangles are reported), `logical` in Qt's device-independent desktop coordinates.
struct PhysicalScreen {
    QRect physical;
    QRect logical;

    // Each axis scaled separately about the screen's corner, rounded to nearest (ties to even).
    QPoint to_physical(QPoint logical_point) const;
    QPoint to_logical(QPoint physical_point) const;
};

// Index of the screen whose rectangle (physical or logical, as asked) is nearest to `point`; the
// first of equally near ones; -1 without screens. A point inside a screen has distance 0.
int nearest_physical_screen(QPoint point, const QList<PhysicalScreen> &screens, bool physical);

// Qt's screens in Qt's order. Under X11 Qt keeps each screen's native top-left corner and divides
// only its size by the screen's device pixel ratio.
QList<PhysicalScreen> physical_screens(const QList<QScreen *> &screens);

} // namespace lintor

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

namespace lintor {

// One screen in both of its coordinate systems: `physical`, the monitor rectangle in device
// pixels as the windowing system reports it, and `logical`, the same screen's geometry in Qt's
// device-independent desktop coordinates. Screens of different scale factors each carry their own
// ratio, so a point converts through the screen it belongs to.
struct ScreenMapping {
    QRect physical;
    QRect logical;

    // Each axis scaled by this screen's ratio, rounded to the nearest integer (ties to even).
    QPoint to_physical(const QPoint &logical_point) const;
    QPoint to_logical(const QPoint &physical_point) const;
};

enum class ScreenSpace { logical, physical };

// Index of the mapping whose rectangle (of the chosen space) is nearest to `point`: squared
// distance to its inclusive edges, 0 inside; the first of equal distances. -1 without mappings.
int nearest_screen(const QPoint &point, const QList<ScreenMapping> &mappings,
                   ScreenSpace space = ScreenSpace::logical);

} // namespace lintor

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace lintor {

// One of the pet's three window sizes; `label` is how the context menu offers it.
struct SizePreset {
    QString name;
    QSize size;
    QString label;
};

// The presets in menu order; "standard" is the default and the design size (scale 1).
const QList<SizePreset> &SIZE_PRESETS();
const SizePreset &size_preset_named(const QString &name); // unknown names give "standard"
inline const QString DEFAULT_SIZE_PRESET = QStringLiteral("standard");
inline constexpr int DESIGN_WIDTH = 260;

// A design rectangle (valid at the standard size) placed at scale `s`, each value rounded.
QRect scaled_rect(double s, int x, int y, int w, int h);
int scaled_value(double s, int value);

// Where a dropped window settles inside `area`: pulled fully inside when it sticks out,
// otherwise snapped to an edge it lies within `threshold` px of (Qt's inclusive edges).
QPoint settle_point(const QRect &rect, const QRect &area, int threshold = 24);

// A screen as the pet sees it: its whole geometry and the part free of task bars.
struct ScreenArea {
    QRect geometry;
    QRect available;
};

// Index of the screen a window with frame `frame` belongs to: the one holding its centre, else
// the one whose available area it overlaps most, else the nearest one. -1 without screens.
int choose_screen(const QRect &frame, const QList<ScreenArea> &screens);

// Moves `rect` so that it lies inside `area` where it fits (left/top edges win otherwise).
QPoint clamp_into(const QRect &rect, const QRect &area);

// Where a window standing at `rect` goes after the screens changed, given the available area of
// the screen it stood on before (`previous_area`, null when unknown) and the screens now: fully
// onto the screen it belongs to now (choose_screen: the nearest remaining one when its own went),
// at the same distances from the same corner of that screen as before where that fits, else as
// close to it as fits. Unchanged when the screen it is on did not change and it is wholly inside.
// Without screens: unchanged.
QPoint relocate_on_screens(const QRect &rect, const QRect &previous_area, const QList<ScreenArea> &screens);

// Where a pet of `size` wanted at `wanted` opens while the pets of other running copies stand at
// `taken`: the wanted place when it overlaps none of them (touching is not overlapping); else the
// first place beside a pet it overlaps, `gap` px away, that overlaps no pet and lies inside
// `area` (any place when `area` is null), tried left, right, above, below; else the wanted place.
QPoint place_beside(const QPoint &wanted, const QSize &size, const QList<QRect> &taken, const QRect &area,
                    int gap = 12);

} // namespace lintor

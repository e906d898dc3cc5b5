#include "screenshot/physical_screen.h"

#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lintor {

namespace {

int scale(int value, int from_origin, int from_size, int to_origin, int to_size) {
    if (from_size <= 0)
        return to_origin;
    // std::nearbyint rounds halves to even in the default rounding mode.
    const double scaled = std::nearbyint(double(value - from_origin) * to_size / from_size);
    return to_origin + int(std::clamp(scaled, double(std::numeric_limits<int>::min() / 2),
                                      double(std::numeric_limits<int>::max() / 2)));
}

qint64 axis_distance(int value, int low, int high) {
    return std::max<qint64>({qint64(low) - value, 0, qint64(value) - high});
}

} // namespace

QPoint PhysicalScreen::to_physical(QPoint p) const {
    return {scale(p.x(), logical.x(), logical.width(), physical.x(), physical.width()),
            scale(p.y(), logical.y(), logical.height(), physical.y(), physical.height())};
}

QPoint PhysicalScreen::to_logical(QPoint p) const {
    return {scale(p.x(), physical.x(), physical.width(), logical.x(), logical.width()),
            scale(p.y(), physical.y(), physical.height(), logical.y(), logical.height())};
}

int nearest_physical_screen(QPoint point, const QList<PhysicalScreen> &screens, bool physical) {
    int best = -1;
    qint64 best_distance = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect &rect = physical ? screens[i].physical : screens[i].logical;
        const qint64 dx = axis_distance(point.x(), rect.left(), rect.right());
        const qint64 dy = axis_distance(point.y(), rect.top(), rect.bottom());
        const qint64 distance = dx * dx + dy * dy;
        if (best < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

QList<PhysicalScreen> physical_screens(const QList<QScreen *> &screens) {
    QList<PhysicalScreen> result;
    for (const QScreen *screen : screens) {
        if (!screen)
            continue;
        const QRect logical = screen->geometry();
        const double ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
        const QSize size(int(std::lround(logical.width() * ratio)),
                         int(std::lround(logical.height() * ratio)));
        result.append(PhysicalScreen{QRect(logical.topLeft(), size), logical});
    }
    return result;
}

} // namespace lintor

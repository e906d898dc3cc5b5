/*
 * Pairs each screen's logical rectangle with its size in device pixels, skipping null entries.
 */
#include "screenshot/physical_screen.h"

#include <QScreen>

#include <cmath>

namespace lintor {

QList<ScreenMapping> physical_screens(const QList<QScreen *> &screens) {
    QList<ScreenMapping> result;
    for (const QScreen *screen : screens) {
        if (!screen)
            continue;
        const QRect logical = screen->geometry();
        const double ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
        // At ratio 1.5, a logical 1280 × 720 at (1920, 0) becomes 1920 × 1080, still at (1920, 0).
        const QSize size(int(std::lround(logical.width() * ratio)),
                         int(std::lround(logical.height() * ratio)));
        result.append(ScreenMapping{QRect(logical.topLeft(), size), logical});
    }
    return result;
}

} // namespace lintor

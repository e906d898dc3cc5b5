#pragma once

#include "screenshot/screen_mapping.h"

#include <QList>

class QScreen;

namespace lintor {

// Qt's screens in Qt's order as mappings. Under X11 Qt keeps each screen's native top-left corner
// and divides only its size by the screen's device pixel ratio.
QList<ScreenMapping> physical_screens(const QList<QScreen *> &screens);

} // namespace lintor

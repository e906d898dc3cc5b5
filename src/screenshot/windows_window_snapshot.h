#pragma once

#include "screenshot/element_snapper.h"
#include "screenshot/physical_screen.h"

#include <QList>

namespace lintor {

// The Windows counterpart of X11WindowSnapshot, taken on the GUI thread when the screenshot tool
// opens (before its overlay shows): a mapping per Qt screen to its monitor's physical rectangle,
// and the visible, uncloaked top-level windows of at least 4 x 4 in z-order, topmost first.
struct WindowsWindowSnapshot {
    QList<ScreenMapping> screens;
    QList<ElementSnapper::Window> windows;

    static WindowsWindowSnapshot take();
};

} // namespace lintor

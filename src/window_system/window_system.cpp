/*
 * Chooses the window system layer: X11 where it connects, else the base class.
 */
#include "window_system/window_system.h"

#include <QCoreApplication>
#include <QPointer>

#ifdef LINTOR_HAVE_X11
#include "window_system/x11_window_system.h"
#endif

namespace lintor {

std::unique_ptr<WindowSystem> WindowSystem::create() {
#ifdef LINTOR_HAVE_X11
    if (auto x11 = X11WindowSystem::connect())
        return x11;
#endif
    return std::make_unique<WindowSystem>();
}

WindowSystem &WindowSystem::shared() {
    // The application deletes the instance as its child; the QPointer then reads null instead of
    // dangling.
    static QPointer<WindowSystem> instance;
    if (!instance) {
        instance = create().release();
        instance->setParent(QCoreApplication::instance());
    }
    return *instance;
}

} // namespace lintor

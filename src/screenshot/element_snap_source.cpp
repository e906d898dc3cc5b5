/*
 * Feeds the screenshot overlay with rectangles to snap to. A snapshot of the desktop's windows and
 * screens is taken once and handed to the constructor, which converts the window frames to logical
 * coordinates up front and gives the same lists to the snapper. Later element queries go to the
 * snapper, whose answers are passed on through this object's own signal. Without a usable window
 * system a null source is returned instead.
 */
#include "screenshot/element_snap_source.h"

#include "screenshot/null_snap_source.h"
#include "screenshot/physical_screen.h"

#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include "screenshot/windows_window_snapshot.h"
#elif defined(LINTOR_HAVE_X11)
#include "screenshot/x11_window_snapshot.h"
#endif

namespace lintor {

namespace {

// A physical frame in logical coordinates, through the screen its centre is nearest to.
QRect logical_frame(const QRect &physical, const QList<ScreenMapping> &screens) {
    const int screen = nearest_screen(physical.center(), screens, ScreenSpace::physical);
    if (screen < 0)
        return {};
    const ScreenMapping &mapping = screens[screen];
    // Both corners go through the same mapping, so a frame straddling two screens stays one
    // rectangle. QRect corners are inclusive: (0, 0) and (199, 99) span 200 by 100.
    return QRect(mapping.to_logical(physical.topLeft()), mapping.to_logical(physical.bottomRight()));
}

} // namespace

ElementSnapSource::ElementSnapSource(QList<ScreenMapping> screens, QList<ElementSnapper::Window> windows,
                                     ElementSnapper::Options options, QObject *parent)
    : SnapSource(parent), m_snapper(screens, windows, std::move(options)) {
    // The loop still reads both lists, so the initialiser above must copy them into the snapper,
    // not move them.
    for (const ElementSnapper::Window &window : windows) {
        const QRect rect = logical_frame(window.physical, screens);
        // Drops frames that matched no screen; the rest keep the snapshot's order.
        if (!rect.isEmpty())
            m_window_rects.append(rect);
    }
    connect(&m_snapper, &ElementSnapper::detected, this,
            [this](QPoint point, const QList<QRect> &rects) { emit detected(point, rects); });
}

std::unique_ptr<SnapSource> ElementSnapSource::for_desktop() {
#if defined(Q_OS_WIN)
    WindowsWindowSnapshot snapshot = WindowsWindowSnapshot::take();
    return std::make_unique<ElementSnapSource>(std::move(snapshot.screens), std::move(snapshot.windows),
                                               ElementSnapper::platform_options());
#elif defined(LINTOR_HAVE_X11)
    // A build with X11 support can still run on another Qt platform, such as Wayland.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::make_unique<NullSnapSource>();
    // Our own windows (the chat window, the pet) are picked like any other program's; the overlay
    // is not among them, as it is not shown yet.
    QList<ElementSnapper::Window> windows;
    const X11WindowSnapshot snapshot = X11WindowSnapshot::take({});
    for (const X11WindowSnapshot::Window &window : snapshot.windows())
        windows.append({window.id, window.frame});
    return std::make_unique<ElementSnapSource>(physical_screens(QGuiApplication::screens()),
                                               std::move(windows), ElementSnapper::platform_options());
#else
    return std::make_unique<NullSnapSource>();
#endif
}

} // namespace lintor

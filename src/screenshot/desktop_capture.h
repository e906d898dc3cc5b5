#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

namespace lintor {

// A picture to lay over the captured desktop at `global_rect` (global logical coordinates): a
// menu or tool tip of ours that the capture itself cannot show.
struct PopupLayer {
    QRect global_rect;
    QImage picture;
};

// One screen's grab: its logical geometry and its picture, at whatever device pixel size the
// screen has.
struct ScreenGrab {
    QRect logical;
    QImage picture;
};

// The frozen desktop: the union of every screen's logical geometry and a picture of it, one pixel
// per logical pixel (origin = the virtual desktop's top-left). Null when there was nothing to
// capture.
struct DesktopPicture {
    QRect virtual_geometry;
    QImage snapshot;

    bool is_null() const { return snapshot.isNull() || virtual_geometry.isEmpty(); }
};

// How a capture that may answer later ended: the desktop, or a null one with the notice to show
// (empty: the screenshot ends quietly, as when the user cancelled a system dialog).
struct CaptureResult {
    DesktopPicture desktop;
    QString failure;
};

// Composes the grabs into one picture of their bounding rectangle: black where no screen lies, each
// screen's picture scaled into its logical rectangle (a 2x screen is thereby shrunk to logical
// pixels; a grab that failed leaves its screen black), then the layers in order, later on top.
// Null without screens, or when the desktop is too large to hold in memory.
DesktopPicture compose_desktop(QList<ScreenGrab> screens, const QList<PopupLayer> &layers = {});

// Every screen grabbed now, in Qt's screen order.
QList<ScreenGrab> grab_screens();

// Pictures of this program's visible top-level tool, popup and tool-tip windows (the pet, open
// menus, tool tips), in stacking order as Qt lists them, without `except`.
QList<PopupLayer> own_window_layers(const QWidget *except = nullptr);

// Whether the system's screen grab leaves out this program's own translucent windows, so that they
// must be laid over it. On Windows a desktop grab can miss layered windows; an X11 root grab holds
// every mapped window already, and laying them over it again would double their soft edges (and
// draw them where Qt believes they are, which can lag behind the window manager).
#ifdef Q_OS_WIN
inline constexpr bool GRAB_MISSES_OWN_WINDOWS = true;
#else
inline constexpr bool GRAB_MISSES_OWN_WINDOWS = false;
#endif

// The desktop as the screenshot overlay freezes it: every screen, then the given popups, then
// (when asked) our own windows on top. Call before the overlay shows, so it never sees itself.
DesktopPicture capture_desktop(const QList<PopupLayer> &popups, bool include_own_windows);

} // namespace lintor

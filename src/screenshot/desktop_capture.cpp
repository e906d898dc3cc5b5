/*
 * Freezes the desktop into one image in logical pixels. The screens are grabbed first and painted
 * at their place in the bounding rectangle, then the layers go over them in list order. Global
 * coordinates become picture coordinates by subtracting the top-left of that rectangle, which may
 * be negative. Failure is reported as a null picture.
 */
#include "screenshot/desktop_capture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace lintor {

namespace {

// Beyond this the picture (four bytes a pixel, plus its dimmed copy) would not be worth holding:
// about eight 4K screens.
constexpr qint64 MAX_DESKTOP_PIXELS = qint64(16384) * 8192;

} // namespace

DesktopPicture compose_desktop(QList<ScreenGrab> screens, const QList<PopupLayer> &layers) {
    QRect geometry;
    for (const ScreenGrab &screen : screens) {
        if (!screen.logical.isEmpty())
            geometry = geometry.united(screen.logical);
    }
    // The product is taken in 64 bits, since a widely spread desktop could overflow an int.
    if (geometry.isEmpty() || qint64(geometry.width()) * geometry.height() > MAX_DESKTOP_PIXELS)
        return {};
    QImage snapshot;
    // With a second screen to the left at x = -1920, the origin is -1920 and the screen at x = 0
    // is painted at 1920.
    const QPoint origin = geometry.topLeft();
    // One screen at one device pixel per logical pixel, the usual case: its grab is the picture
    // already, and copying it again would cost a good part of the time to open.
    const bool single = screens.size() == 1 && screens[0].picture.size() == geometry.size();
    if (single) {
        // The list was taken by value, so its picture can be moved out. The loop over the screens
        // below is skipped in this case, as its only picture is now gone.
        snapshot = std::move(screens[0].picture);
        if (snapshot.format() != QImage::Format_RGB32 &&
            snapshot.format() != QImage::Format_ARGB32_Premultiplied)
            snapshot = snapshot.convertToFormat(QImage::Format_RGB32);
    } else {
        snapshot = QImage(geometry.size(), QImage::Format_RGB32);
        // A new QImage holds uninitialised memory; the fill gives gaps between screens and failed
        // grabs a defined colour.
        if (!snapshot.isNull())
            snapshot.fill(Qt::black);
    }
    if (snapshot.isNull())
        return {};
    QPainter painter(&snapshot);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!single) {
        for (const ScreenGrab &screen : screens) {
            if (screen.logical.isEmpty() || screen.picture.isNull())
                continue;
            painter.drawImage(QRect(screen.logical.topLeft() - origin, screen.logical.size()),
                              screen.picture);
        }
    }
    for (const PopupLayer &layer : layers) {
        if (layer.global_rect.isEmpty() || layer.picture.isNull())
            continue;
        painter.drawImage(QRect(layer.global_rect.topLeft() - origin, layer.global_rect.size()),
                          layer.picture);
    }
    // Painting ends before the image is copied into the result, so that the copy can share its
    // pixels.
    painter.end();
    return {geometry, snapshot};
}

QList<ScreenGrab> grab_screens() {
    QList<ScreenGrab> grabs;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (!screen)
            continue;
        // Window 0 asks for the whole screen. A failed grab stays in the list as a null picture,
        // so its screen still counts towards the geometry.
        grabs.append({screen->geometry(), screen->grabWindow(0).toImage()});
    }
    return grabs;
}

QList<PopupLayer> own_window_layers(const QWidget *except) {
    QList<PopupLayer> layers;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget == except || !widget->isVisible())
            continue;
        // windowType() leaves out the hint flags, so a frameless tool window still compares equal
        // to Qt::Tool.
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Tool && type != Qt::Popup && type != Qt::ToolTip)
            continue;
        const QImage picture = widget->grab().toImage();
        if (!picture.isNull())
            layers.append({widget->frameGeometry(), picture});
    }
    return layers;
}

DesktopPicture capture_desktop(const QList<PopupLayer> &popups, bool include_own_windows) {
    QList<PopupLayer> layers = popups;
    // Appended after the popups, so our own windows are painted over them.
    if (include_own_windows)
        layers += own_window_layers();
    return compose_desktop(grab_screens(), layers);
}

} // namespace lintor

/*
 * Runs one overlay at a time, either over a frozen desktop or over a picture being edited. A
 * capture waits on a timer, takes the popup layers, obtains the desktop at once or through a later
 * answer, and then opens the overlay; an edit opens it directly. The busy() test at both starts
 * keeps the two from overlapping, and m_editing records which kind is open so that sending or
 * unexpected deletion takes the matching way out. Both ways out go through close_overlay(), which
 * cuts the overlay's connections before letting it go.
 */
#include "app/screenshot_flow.h"

#include "app/settings.h"
#include "common/screenshot_activity.h"
#include "pet/pet_window.h"
#include "screenshot/screenshot_overlay.h"
#include "screenshot/snap_source.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

namespace lintor {

namespace {

const QString SENDING_TEXT = QStringLiteral("正在把截图递给 TA…");
constexpr int NOTICE_MS = 2500;

void close_open_menus() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QMenu *>(widget))
            widget->hide();
    }
    QToolTip::hideText();
}

// An edit needs no grab: the canvas only takes the desktop's size.
DesktopPicture edit_canvas() {
    // Each screen contributes its geometry with a null image, so compose_desktop() has sizes to
    // work from but no pixels.
    QList<ScreenGrab> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append({screen->geometry(), QImage()});
    return compose_desktop(screens);
}

} // namespace

ScreenshotFlow::ScreenshotFlow(PetWindow &pet, Settings &settings, ScreenshotActivity &activity, Hooks hooks,
                               QObject *parent)
    : QObject(parent), m_pet(pet), m_settings(settings), m_activity(activity), m_hooks(std::move(hooks)) {
    // Calling an empty std::function throws, so the two hooks that are called without a test get a
    // default here. The other function hooks may stay empty and are tested where they are used.
    if (!m_hooks.has_partner)
        m_hooks.has_partner = [] {
            return false;
        };
    if (!m_hooks.capture)
        m_hooks.capture = [](const QList<PopupLayer> &popups) {
            return capture_desktop(popups, GRAB_MISSES_OWN_WINDOWS);
        };
}

ScreenshotFlow::~ScreenshotFlow() {
    if (m_overlay) {
        // Disconnecting first keeps the destroyed handler from running finish code on a flow that
        // is itself being torn down.
        m_overlay->disconnect(this);
        delete m_overlay.data();
        m_activity.set_active(false);
    }
}

void ScreenshotFlow::start_screenshot(bool include_recent_popups) {
    if (busy())
        return;
    m_activity.set_active(true);
    if (!include_recent_popups)
        close_open_menus();
    // Set before the timer starts, so busy() already holds during the delay and a second start
    // returns early.
    m_pending = true;
    // With `this` as context, the timer's call is dropped if the flow is destroyed before it
    // fires.
    QTimer::singleShot(m_hooks.settle_ms, this,
                       [this, include_recent_popups] { open_capture(include_recent_popups); });
}

void ScreenshotFlow::start_screenshot_from_menu() {
    start_screenshot(false);
}

void ScreenshotFlow::open_capture(bool include_recent_popups) {
    m_pending = false;
    // The keeper is emptied whether or not its layers are wanted.
    QList<PopupLayer> popups =
        m_hooks.take_recent_popups ? m_hooks.take_recent_popups() : QList<PopupLayer>();
    if (!include_recent_popups)
        popups.clear();
    if (m_hooks.capture_later) {
        m_pending = true;
        // The number is taken before the hook is called because the answer may arrive inside that
        // call. If attempt 2 is waiting, an answer carrying 1 is dropped, and so is a repeated
        // answer, since the first one cleared m_pending. The QPointer covers an answer that
        // outlives the flow.
        const quint64 attempt = ++m_capture_attempt;
        m_hooks.capture_later(popups, [self = QPointer(this), attempt](const CaptureResult &result) {
            if (self && self->m_pending && self->m_capture_attempt == attempt) {
                self->m_pending = false;
                self->show_capture(result);
            }
        });
        return;
    }
    show_capture({m_hooks.capture(popups), {}});
}

void ScreenshotFlow::show_capture(const CaptureResult &result) {
    const DesktopPicture &desktop = result.desktop;
    if (desktop.is_null()) {
        // Nothing to freeze (no screen, every grab failed, the system refused): the tool does not
        // open.
        finish_screenshot(result.failure);
        return;
    }
    m_editing = false;
    ScreenshotOverlay *overlay = make_overlay(desktop, QImage());
    connect(overlay, &ScreenshotOverlay::completed, this,
            [this](const QString &text) { finish_screenshot(text); });
    connect(overlay, &ScreenshotOverlay::cancelled, this, [this] { finish_screenshot(); });
    overlay->show();
    overlay->raise();
    overlay->activateWindow();
}

void ScreenshotFlow::start_image_edit(const QPixmap &picture) {
    if (picture.isNull() || busy())
        return;
    const DesktopPicture canvas = edit_canvas();
    if (canvas.is_null())
        return;
    // Hiding starts only after the picture and the canvas have passed their checks, so an edit
    // that cannot open leaves the viewer and the pet on screen.
    if (m_viewer)
        m_viewer->hide();
    m_pet.hide();
    m_editing = true;
    ScreenshotOverlay *overlay = make_overlay(canvas, picture.toImage());
    connect(overlay, &ScreenshotOverlay::completed, this,
            [this](const QString &text) { finish_image_edit(text); });
    connect(overlay, &ScreenshotOverlay::cancelled, this, [this] { finish_image_edit(); });
    overlay->show();
    overlay->raise();
    overlay->activateWindow();
}

// Builds the overlay and the connections both uses share; `completed` and `cancelled` are left to
// the caller because they end differently. A null `source` means a capture, and only then are snap
// rectangles requested.
ScreenshotOverlay *ScreenshotFlow::make_overlay(const DesktopPicture &desktop, const QImage &source) {
    ScreenshotOverlayOptions options;
    options.source = source;
    options.save_directory = m_settings.screenshot_save_directory();
    options.can_send = m_hooks.has_partner();
    options.activity = &m_activity;
    if (source.isNull() && m_hooks.snap_source)
        options.snap_source = m_hooks.snap_source();
    auto *overlay = new ScreenshotOverlay(desktop, std::move(options));
    m_overlay = overlay;
    connect(overlay, &ScreenshotOverlay::save_directory_changed, this,
            [this](const QString &folder) { m_settings.set_screenshot_save_directory(folder); });
    connect(overlay, &ScreenshotOverlay::send_requested, this, &ScreenshotFlow::send_screenshot);
    // However it goes (even deleted by someone else), the pet and the viewer come back.
    connect(overlay, &QObject::destroyed, this, [this] {
        // Half destroyed by now: only forget it, never touch it as an overlay.
        m_overlay = nullptr;
        // Reached only when the overlay dies without close_overlay(), which would have
        // disconnected this handler. m_editing is tested first because an edit never marks the
        // activity active.
        if (m_editing)
            finish_image_edit();
        else if (m_activity.active())
            finish_screenshot();
    });
    return overlay;
}

void ScreenshotFlow::send_screenshot(const QImage &picture) {
    if (!m_overlay)
        return;
    // Asked again because the partner may have gone since the overlay opened; a refusal leaves the
    // overlay open with the picture still in it.
    if (!m_hooks.has_partner()) {
        m_overlay->set_delivery_allowed(false);
        m_overlay->show_send_unavailable();
        return;
    }
    if (m_editing)
        finish_image_edit(SENDING_TEXT);
    else
        finish_screenshot(SENDING_TEXT);
    emit picture_send_requested(picture);
}

void ScreenshotFlow::close_overlay() {
    ScreenshotOverlay *overlay = m_overlay;
    // Cleared first, so busy() is false from here on. The disconnect below then stops the later
    // deletion from finishing the same run a second time.
    m_overlay = nullptr;
    if (!overlay)
        return;
    overlay->disconnect(this);
    overlay->hide();
    // Its own signal may still be running: deleted once control has left it.
    overlay->deleteLater();
}

// Also serves a capture that never opened an overlay, where close_overlay() has nothing to do. A
// pet that was hidden stays hidden.
void ScreenshotFlow::finish_screenshot(const QString &message) {
    m_activity.set_active(false);
    close_overlay();
    if (m_pet.isVisible())
        m_pet.raise();
    show_notice(message);
}

void ScreenshotFlow::finish_image_edit(const QString &message) {
    m_editing = false;
    close_overlay();
    m_pet.show();
    m_pet.raise();
    // The QPointer is null if the viewer was deleted during the edit. Raised after the pet, the
    // viewer ends up above it.
    if (m_viewer) {
        m_viewer->show();
        m_viewer->raise();
    }
    show_notice(message);
}

void ScreenshotFlow::show_notice(const QString &message) {
    if (!message.isEmpty())
        m_pet.show_notice(message, NOTICE_MS);
}

} // namespace lintor

#pragma once

#include "screenshot/desktop_capture.h"
#include "screenshot/screenshot_overlay.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace lintor {

class PetWindow;
class ScreenshotActivity;
class Settings;
class SnapSource;

// The controller's side of the screenshot tool: starting it (from the hotkey, the chat window, or
// a menu, which first closes every open menu), the image editor for a picture from the viewer,
// and every way either ends. The desktop is frozen 120 ms after the start, so that the closing
// menus have left the screen; a second start meanwhile, while a capture that answers later (the
// desktop portal) is pending, or while the tool is open, is ignored. A capture that ends without
// a picture leaves the notice it gives (none for a cancel) on the pet.
// The pet stays where it is during a capture (it is in the picture); for an edit the pet and the
// viewer step aside and come back however the edit ends.
//
// A capture marks `activity` active from its start until the tool closes (an edit does not).
//
// Signals: `picture_send_requested(picture)` when the user sends the final picture to the
// partner; the overlay has closed by then and the pet says "正在把截图递给 TA…".
class ScreenshotFlow : public QObject {
    Q_OBJECT

public:
    // What the flow asks of the rest of the program; tests replace the capture.
    struct Hooks {
        std::function<bool()> has_partner;
        // The popup layers kept while the user pressed the hotkey; taking them empties the keeper.
        std::function<QList<PopupLayer>()> take_recent_popups;
        std::function<DesktopPicture(const QList<PopupLayer> &popups)> capture;
        // A capture that answers later (the desktop portal); when set it stands in for `capture`.
        // It calls `answer` once, on the GUI thread, at once or later; until then the flow is busy
        // and a second start is ignored.
        std::function<void(const QList<PopupLayer> &popups, std::function<void(CaptureResult)> answer)>
            capture_later;
        // Window and element rectangles for this screenshot; none when absent.
        std::function<std::unique_ptr<SnapSource>()> snap_source;
        int settle_ms = 120;
    };

    ScreenshotFlow(PetWindow &pet, Settings &settings, ScreenshotActivity &activity, Hooks hooks,
                   QObject *parent = nullptr);
    ~ScreenshotFlow() override;

    // The image viewer to hide during an edit and bring back after it.
    void set_image_viewer(QWidget *viewer) { m_viewer = viewer; }

    void start_screenshot(bool include_recent_popups = true);
    void start_screenshot_from_menu();
    void start_image_edit(const QPixmap &picture);

    // The overlay while it is open (a capture or an edit), else null.
    ScreenshotOverlay *overlay() const { return m_overlay; }
    bool busy() const { return m_pending || m_overlay; }

signals:
    void picture_send_requested(const QImage &picture);

private:
    void open_capture(bool include_recent_popups);
    void show_capture(const CaptureResult &result);
    ScreenshotOverlay *make_overlay(const DesktopPicture &desktop, const QImage &source);
    void send_screenshot(const QImage &picture);
    void finish_screenshot(const QString &message = {});
    void finish_image_edit(const QString &message = {});
    void close_overlay();
    void show_notice(const QString &message);

    PetWindow &m_pet;
    Settings &m_settings;
    ScreenshotActivity &m_activity;
    Hooks m_hooks;
    QPointer<QWidget> m_viewer;
    QPointer<ScreenshotOverlay> m_overlay;
    bool m_pending = false;
    // Tells a late answer of a capture that was given up (the flow went on without it) apart.
    quint64 m_capture_attempt = 0;
    bool m_editing = false;
};

} // namespace lintor

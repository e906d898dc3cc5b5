#pragma once

#include <QObject>
#include <QRegion>

#include <memory>

class QWindow;

namespace lintor {

// What a desktop companion needs from the window system beyond what Qt offers: a window that
// stays above, on every workspace and out of task bars and pagers without help from the window
// manager's guesses; one that takes the keyboard only when asked and gives it back; an input
// shape; and whether a compositing manager draws translucent windows. This base class is the
// answer of a platform without such a layer (Wayland, Windows, macOS, offscreen): it does nothing,
// reports no foreign active window and takes compositing for granted.
//
// Window ids are native ids; regions are in the window's logical pixels. GUI thread only.
//
// Signals:
// - compositing_changed(running): a compositing manager started or stopped.
class WindowSystem : public QObject {
    Q_OBJECT

public:
    // The X11 layer when the program runs on X11, else this no-op.
    static std::unique_ptr<WindowSystem> create();
    // One instance for the widgets that only ask whether compositing runs (popups choosing
    // between a translucent and an opaque form): made on first use, owned by the application.
    // Needs a QGuiApplication.
    static WindowSystem &shared();

    explicit WindowSystem(QObject *parent = nullptr) : QObject(parent) {}

    // True where the calls below reach a real window system.
    virtual bool active() const { return false; }

    // Makes `window` a desktop companion: a normal window of its own (transient for nothing),
    // above normal windows, sticky, skipped by task bars and pagers. Call it before every show:
    // window managers forget a window's states when it is unmapped.
    virtual void prepare_companion(QWindow *window) { Q_UNUSED(window) }

    // Whether the window manager may give `window` the keyboard (on a click, or when asked).
    virtual void set_takes_focus(QWindow *window, bool takes) {
        Q_UNUSED(window)
        Q_UNUSED(takes)
    }

    // The window that has the keyboard as the window manager reports it; 0 when unknown.
    virtual quintptr active_window() const { return 0; }
    // The window the keyboard really is on now (the window manager's report may lag behind a
    // click); 0 when unknown or nobody's.
    virtual quintptr keyboard_window() const { return 0; }
    // Gives the keyboard to `id` and nothing else: unlike an activation, no window is raised, so
    // a window the user has since brought to the front stays there. A window that is gone or no
    // longer shown is left alone.
    virtual void give_keyboard(quintptr id) { Q_UNUSED(id) }

    // Only `region` of `window` takes the pointer; elsewhere clicks reach the window behind.
    // An empty region restores the whole window.
    virtual void set_input_shape(QWindow *window, const QRegion &region) {
        Q_UNUSED(window)
        Q_UNUSED(region)
    }

    // Whether translucent pixels reach the screen translucent.
    virtual bool compositing() const { return true; }

signals:
    void compositing_changed(bool running);
};

} // namespace lintor

#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace lintor {

// Keeps a top-level window over exactly `geometry` (global logical coordinates), whatever panels,
// struts and window manager the desktop has, so that a frozen picture of the desktop drawn in it
// lies on the live pixels it shows.
//
// A window manager keeps ordinary windows inside the work area: under a 27 px top panel it puts a
// window asked for at y = 0 at y = 27. On X11 the window is therefore asked to be full screen
// (over every monitor the geometry spans) and to bypass the compositor; once mapped, every place
// the window manager reports is checked against the wanted one and asked for again, at most
// MAX_CORRECTIONS times, so that a manager insisting on another place never starts a tug of war.
// Elsewhere the geometry alone is set: nothing there keeps a frameless top-most window out of a
// panel's way.
//
// GUI thread only; the cover belongs to the window (a child object) and lives as long as it.
class DesktopCover : public QObject {
    Q_OBJECT

public:
    static constexpr int MAX_CORRECTIONS = 3;

    // Call before the window is first shown.
    DesktopCover(QWidget &window, const QRect &geometry);

    QRect wanted() const { return m_wanted; }
    // Whether the window is where it is wanted, as far as Qt knows.
    bool covers() const;
    int corrections() const { return m_corrections; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void prepare_native();
    void check();
    void ask_monitors();

    QPointer<QWidget> m_window;
    QRect m_wanted;
    bool m_x11 = false;
    bool m_check_queued = false;
    bool m_monitors_asked = false;
    int m_corrections = 0;
};

} // namespace lintor

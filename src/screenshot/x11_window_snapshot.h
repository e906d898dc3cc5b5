#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSet>

#include <cstdint>
#include <optional>

namespace lintor {

// The visible top-level windows of an X11 desktop at one moment, topmost first, each with the
// rectangle of its frame (the window manager's decorations included), in root-window pixels.
//
// Taken from the window manager's _NET_CLIENT_LIST_STACKING; without a window manager, from the
// root window's mapped children. Windows on another desktop, minimised (hidden) ones, ones
// smaller than 4 x 4, and our own (by _NET_WM_PID, or listed) are left out. The snapshot uses a
// connection of its own and touches no Qt object, so it may be taken on any thread; its requests
// are sent in batches, so it costs a few round trips to the X server however many windows there
// are. Whatever the server or other clients left in the properties is checked before use.
class X11WindowSnapshot {
public:
    struct Window {
        uint32_t id = 0;
        QRect frame;
    };
    struct Options {
        // The display; empty: $DISPLAY.
        QByteArray display;
        // Windows of this process id are ours and left out; 0: none.
        qint64 own_pid = 0;
        QSet<uint32_t> own_windows;
    };

    // An empty snapshot (no display, or the display went away mid-way) has no windows.
    static X11WindowSnapshot take(const Options &options);

    const QList<Window> &windows() const { return m_windows; }
    // The topmost window whose frame holds `physical_point`.
    std::optional<Window> window_at(QPoint physical_point) const;

    // The most windows a snapshot keeps; a stacking list longer than this is cut from the bottom.
    static constexpr int MAX_WINDOWS = 4096;

private:
    QList<Window> m_windows;
};

} // namespace lintor

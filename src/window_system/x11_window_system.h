#pragma once

#include "window_system/window_system.h"

#include <QAbstractNativeEventFilter>

#include <array>
#include <memory>

#include <xcb/xcb.h>

namespace lintor {

// The window system layer over Qt's own xcb connection (QNativeInterface::QX11Application). Only
// properties and requests of our own windows are written; the window manager is asked by the
// EWMH client messages where a property alone would not reach a mapped window. The compositing
// manager is watched through the XFixes owner-change events of the _NET_WM_CM_S<n> selection,
// read from Qt's native event stream, so nothing polls.
class X11WindowSystem : public WindowSystem, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Null unless the program runs on X11 with the SHAPE and XFixes extensions.
    static std::unique_ptr<X11WindowSystem> connect();
    ~X11WindowSystem() override;

    bool active() const override { return true; }
    void prepare_companion(QWindow *window) override;
    void set_takes_focus(QWindow *window, bool takes) override;
    quintptr active_window() const override;
    quintptr keyboard_window() const override;
    void give_keyboard(quintptr id) override;
    void set_input_shape(QWindow *window, const QRegion &region) override;
    bool compositing() const override { return m_compositing; }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

    enum Atom {
        WM_PROTOCOLS,
        WM_TAKE_FOCUS,
        NET_WM_WINDOW_TYPE,
        NET_WM_WINDOW_TYPE_NORMAL,
        NET_WM_STATE,
        NET_WM_STATE_STICKY,
        NET_WM_STATE_SKIP_TASKBAR,
        NET_WM_STATE_SKIP_PAGER,
        NET_WM_STATE_ABOVE,
        NET_WM_DESKTOP,
        NET_ACTIVE_WINDOW,
        COMPOSITING_SELECTION,
        ATOM_COUNT
    };

private:
    X11WindowSystem(xcb_connection_t *connection, int screen_number, xcb_window_t root);
    xcb_atom_t atom(Atom which) const { return m_atoms[which]; }
    bool is_mapped(xcb_window_t window) const;
    void send_to_root(xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data);
    bool read_compositing() const;

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_window_t m_watcher = XCB_NONE;
    std::array<xcb_atom_t, ATOM_COUNT> m_atoms{};
    quint8 m_xfixes_event_base = 0;
    bool m_compositing = false;
};

} // namespace lintor

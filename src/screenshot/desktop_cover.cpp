#include "screenshot/desktop_cover.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#ifdef LINTOR_HAVE_X11
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace lintor {

namespace {

#ifdef LINTOR_HAVE_X11

xcb_connection_t *x11_connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

xcb_atom_t intern(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t root_of(xcb_connection_t *connection) {
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem ? screens.data->root : xcb_window_t(XCB_NONE);
}

#endif

// The monitors (indices in Qt's screen order, which on X11 follows the server's monitor list, primary
// first, as Xinerama numbers them) whose edges bound `wanted`: top, bottom, left, right. Empty when
// the geometry lies on one screen or on none, where the window manager's own full screen is right.
QList<int> bounding_monitors(const QRect &wanted) {
    const QList<QScreen *> screens = QGuiApplication::screens();
    int top = -1, bottom = -1, left = -1, right = -1, touched = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect g = screens[i]->geometry();
        if (!g.intersects(wanted))
            continue;
        ++touched;
        if (top < 0 || g.top() < screens[top]->geometry().top())
            top = i;
        if (bottom < 0 || g.bottom() > screens[bottom]->geometry().bottom())
            bottom = i;
        if (left < 0 || g.left() < screens[left]->geometry().left())
            left = i;
        if (right < 0 || g.right() > screens[right]->geometry().right())
            right = i;
    }
    if (touched < 2)
        return {};
    return {top, bottom, left, right};
}

} // namespace

DesktopCover::DesktopCover(QWidget &window, const QRect &geometry)
    : QObject(&window), m_window(&window), m_wanted(geometry) {
    window.setGeometry(geometry);
#ifdef LINTOR_HAVE_X11
    m_x11 = QGuiApplication::platformName() == QLatin1String("xcb") && x11_connection();
#endif
    if (!m_x11)
        return;
    // Full screen is the one state every window manager lets over its panels and struts.
    window.winId();
    window.setWindowState(window.windowState() | Qt::WindowFullScreen);
    prepare_native();
    window.installEventFilter(this);
}

bool DesktopCover::covers() const {
    return m_window && m_window->geometry() == m_wanted;
}

void DesktopCover::prepare_native() {
#ifdef LINTOR_HAVE_X11
    xcb_connection_t *connection = x11_connection();
    if (!connection || !m_window)
        return;
    // A compositor that redirected the window would draw it a frame late and possibly scaled or
    // faded; the frozen desktop must be shown as it is.
    const quint32 bypass = 1;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(m_window->winId()),
                        intern(connection, "_NET_WM_BYPASS_COMPOSITOR"), XCB_ATOM_CARDINAL, 32, 1, &bypass);
    xcb_flush(connection);
#endif
}

void DesktopCover::ask_monitors() {
#ifdef LINTOR_HAVE_X11
    const QList<int> monitors = bounding_monitors(m_wanted);
    xcb_connection_t *connection = x11_connection();
    if (monitors.size() != 4 || !connection || !m_window)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(m_window->winId());
    event.type = intern(connection, "_NET_WM_FULLSCREEN_MONITORS");
    for (int i = 0; i < 4; ++i)
        event.data.data32[i] = quint32(monitors[i]);
    event.data.data32[4] = 1; // an application's request
    xcb_send_event(connection, 0, root_of(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
#endif
}

bool DesktopCover::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && !m_check_queued &&
        (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowStateChange)) {
        // Never from inside the window's own event: the answer to a correction is another event.
        m_check_queued = true;
        QMetaObject::invokeMethod(this, &DesktopCover::check, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void DesktopCover::check() {
    m_check_queued = false;
    if (!m_window || !m_window->isVisible())
        return;
    if (!m_monitors_asked) {
        // The monitors can only be asked for once the window is managed.
        m_monitors_asked = true;
        ask_monitors();
    }
    if (covers() || m_corrections >= MAX_CORRECTIONS)
        return;
    ++m_corrections;
    if (!(m_window->windowState() & Qt::WindowFullScreen))
        m_window->setWindowState(m_window->windowState() | Qt::WindowFullScreen);
    ask_monitors();
    m_window->setGeometry(m_wanted);
}

} // namespace lintor

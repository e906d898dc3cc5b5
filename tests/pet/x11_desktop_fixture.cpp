/*
 * Runs a throwaway Xvfb desktop for tests and looks at it as one more X client. start() must
 * succeed before anything else is called: it launches the server, learns its display number, opens
 * the xcb connection and waits until the window manager has announced itself. The queries then go
 * through property() and shape() on that connection, and the helper programs reach the same
 * desktop through DISPLAY. X clients act in their own time, so steps that depend on another
 * process poll with wait_until() instead of trusting that a request has taken effect.
 */
#include "x11_desktop_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include <cstdlib>

#include <xcb/shape.h>

namespace lintor::test {

namespace {

// Polls every 20 ms and tests `done` before the deadline, so the condition runs at least once,
// even with ms = 0. The limit is not exact: a slow `done` call or the last sleep can overrun it.
bool wait_until(const std::function<bool()> &done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Only DISPLAY differs from the test's own environment. The result of waitForStarted() is not
// passed on, so a caller gets a process object even when the launch failed and must look for the
// program's effect on the display.
std::unique_ptr<QProcess> start_program(const QString &program, const QStringList &arguments,
                                        const QByteArray &display) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    process->setProcessEnvironment(environment);
    // Error output goes to the test's own stderr, so a complaint from the helper shows up in the
    // test log.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    process->waitForStarted(5000);
    return process;
}

// Asks politely first and kills after three seconds. The pointer ends up empty, so a second call
// does nothing; the destructor relies on that after an explicit stop_compositor().
void stop_program(std::unique_ptr<QProcess> &process) {
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
    process.reset();
}

} // namespace

// The order matters: compositor and window manager are clients of Xvfb, so they go first, then our
// own connection, and the server last. A start() that returned early leaves some of these members
// empty, which each step tolerates.
X11DesktopFixture::~X11DesktopFixture() {
    stop_compositor();
    stop_program(m_window_manager);
    if (m_connection)
        xcb_disconnect(m_connection);
    stop_program(m_server);
}

QString X11DesktopFixture::start(const QString &window_manager) {
    // Both programs are looked up before either is launched, so a missing one leaves no process
    // behind.
    for (const QString &program : {QStringLiteral("Xvfb"), window_manager}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(program);
    }
    m_server = std::make_unique<QProcess>();
    // `-displayfd 1` makes Xvfb write its display number to standard output, which QProcess
    // captures here. Screen 0 is the only screen, and `_NET_WM_CM_S0` in start_compositor() refers
    // to it.
    m_server->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")});
    if (!m_server->waitForStarted(5000))
        return QStringLiteral("Xvfb did not start");
    QByteArray number;
    // The number can arrive in pieces, and only the newline tells that it is complete: "1"
    // followed by "2\n" means display 12. waitForReadyRead() also moves the data along, as no
    // event loop runs yet.
    wait_until([&] {
        m_server->waitForReadyRead(50);
        number += m_server->readAllStandardOutput();
        return number.contains('\n');
    });
    number = number.trimmed();
    if (number.isEmpty())
        return QStringLiteral("Xvfb named no display");
    // Output "99\n" was trimmed to "99" and becomes ":99".
    m_display = ':' + number;
    m_connection = xcb_connect(m_display.constData(), nullptr);
    // xcb_connect() returns an object even on failure, so the error has to be asked for. The
    // failed connection still needs xcb_disconnect(), which the destructor does.
    if (xcb_connection_has_error(m_connection))
        return QStringLiteral("cannot connect to Xvfb");
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;

    QStringList arguments;
    // xfwm4 brings its own compositor; with it off, the compositing selection stays free for
    // xcompmgr.
    if (window_manager == QLatin1String("xfwm4"))
        arguments << QStringLiteral("--compositor=off");
    m_window_manager = start_program(window_manager, arguments, m_display);
    // Both root properties must be filled: one names the manager's check window, the other lists
    // the features it supports.
    const bool managed = wait_until([this] {
        return !property(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty() &&
               !atoms(m_root, "_NET_SUPPORTED").empty();
    });
    if (!managed)
        return QStringLiteral("%1 did not take over the display").arg(window_manager);
    // The properties show that the manager has announced itself, not that it has finished
    // starting, hence a short extra pause.
    QThread::msleep(300);
    return {};
}

// False means either that xcompmgr is not installed or that it did not take the selection in time.
// In the second case the process is kept until stop_compositor() or the destructor ends it.
bool X11DesktopFixture::start_compositor() {
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        return false;
    m_compositor = start_program(QStringLiteral("xcompmgr"), {}, m_display);
    // By convention the compositing manager of screen N owns the selection `_NET_WM_CM_SN`, so an
    // owner here means that compositing is active.
    const QByteArray selection = "_NET_WM_CM_S0";
    return wait_until([&] {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom(selection.constData())), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        // xcb replies belong to the caller and are released with free(), which accepts the null of
        // a failed request.
        free(reply);
        return owned;
    });
}

void X11DesktopFixture::stop_compositor() {
    stop_program(m_compositor);
}

// The 0 is only_if_exists, so an unknown name is created rather than reported as missing.
// XCB_ATOM_NONE therefore means that the request itself failed. Each call is a round trip to the
// server.
xcb_atom_t X11DesktopFixture::atom(const char *name) const {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

std::vector<quint32> X11DesktopFixture::property(xcb_window_t window, const char *name,
                                                 xcb_atom_t type) const {
    // The length limit counts 32-bit units, so at most 1024 values come back.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, 1024), nullptr);
    std::vector<quint32> values;
    // A missing property, another type or another format all give an empty list. `type` must be
    // the exact type, since it is compared with the one in the reply.
    if (reply && reply->format == 32 && reply->type == type) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes make three values.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

std::vector<xcb_atom_t> X11DesktopFixture::atoms(xcb_window_t window, const char *name) const {
    return property(window, name, XCB_ATOM_ATOM);
}

std::vector<xcb_window_t> X11DesktopFixture::stacking() const {
    return property(m_root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
}

xcb_window_t X11DesktopFixture::active_window() const {
    const std::vector<quint32> active = property(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    // XCB_NONE stands for a missing property, and the window manager may also store that value
    // itself when no window is active.
    return active.empty() ? XCB_NONE : active.front();
}

// A failed request, for instance for a window that is already gone, gives the same empty list as a
// shape without rectangles.
QList<QRect> X11DesktopFixture::shape(xcb_window_t window, quint8 kind) const {
    xcb_shape_get_rectangles_reply_t *reply = xcb_shape_get_rectangles_reply(
        m_connection, xcb_shape_get_rectangles(m_connection, window, kind), nullptr);
    QList<QRect> rects;
    if (reply) {
        const xcb_rectangle_t *data = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            rects.append(QRect(data[i].x, data[i].y, data[i].width, data[i].height));
    }
    free(reply);
    return rects;
}

QList<QRect> X11DesktopFixture::input_shape(xcb_window_t window) const {
    return shape(window, XCB_SHAPE_SK_INPUT);
}

QList<QRect> X11DesktopFixture::bounding_shape(xcb_window_t window) const {
    return shape(window, XCB_SHAPE_SK_BOUNDING);
}

// Needs a running window manager, because the window counts as ready only once it appears in the
// client list. The id is returned even if that wait runs out. The window lives as long as
// m_connection.
xcb_window_t X11DesktopFixture::create_foreign_window(const QRect &rect) {
    const xcb_window_t window = xcb_generate_id(m_connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    // The values must follow the bit order of the mask: back pixel before event mask. Button
    // presses feed foreign_presses(); structure events are drained there without being counted.
    const quint32 values[] = {screen->white_pixel,
                              XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, qint16(rect.x()), qint16(rect.y()),
                      quint16(rect.width()), quint16(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char title[] = "terminal";
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof(title) - 1, title);
    // Position chosen by the program, so the window manager keeps it where the test put it.
    quint32 hints[18] = {};
    hints[0] = 1 | 4; // USPosition | PPosition
    // Flags, x and y are the first three of the 18 fields. The hints are set before mapping
    // because the manager reads them when it handles the map request.
    hints[1] = quint32(rect.x());
    hints[2] = quint32(rect.y());
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(m_connection, window);
    xcb_flush(m_connection);
    wait_until([&] {
        const std::vector<xcb_window_t> order = stacking();
        return std::find(order.begin(), order.end(), window) != order.end();
    });
    return window;
}

// Returns once the request is sent; whether it was granted has to be polled through
// active_window().
void X11DesktopFixture::activate(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_ACTIVE_WINDOW");
    // Source indication 2 marks a direct user action from a pager or task bar, which managers
    // treat more favourably than an application's own request.
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The window manager listens for these substructure events on the root window, so the message
    // goes there and not to `window`.
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}

// Empties the event queue without blocking and adds to a running total. A press still on its way
// is missed by this call and found by a later one.
int X11DesktopFixture::foreign_presses() {
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events made with SendEvent; masking it counts them like real ones.
        if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS)
            ++m_presses;
        free(event);
    }
    return m_presses;
}

void X11DesktopFixture::reset_foreign_presses() {
    // Drains first, so that presses already queued are not counted after the reset. With 2 counted
    // and 1 queued, the total goes to 3 and then to 0; without this call the next query would
    // return 1.
    foreign_presses();
    m_presses = 0;
}

// Move and click share one xdotool run, so they happen in that order. True means that xdotool
// succeeded, not that a window has already handled the click.
bool X11DesktopFixture::click(const QPoint &global) {
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

// Best effort: the outcome is not reported, so a failed capture shows only as a missing picture.
void X11DesktopFixture::screenshot(const QString &dir, const QString &name) const {
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QProcess import;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    import.setProcessEnvironment(environment);
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            QDir(dir).filePath(name + QStringLiteral(".png"))});
    import.waitForFinished(10000);
}

} // namespace lintor::test

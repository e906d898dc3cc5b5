/*
 * Talks xcb over Qt's own connection to get from the X server and the window manager what Qt does
 * not offer. connect() gives an object only when the application runs on X11 and the server has
 * the Shape and XFixes extensions; the constructor then interns the atoms the other methods use
 * and starts watching the compositing selection. Properties, input shapes and messages to the root
 * window go out from the public methods, while selection changes come in through the native event
 * filter and end as compositing_changed. Queries block until the server replies.
 */
#include "window_system/x11_window_system.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace lintor {

namespace {

constexpr quint32 ALL_DESKTOPS = 0xFFFFFFFF;
constexpr quint32 NET_WM_STATE_ADD = 1;
// The EWMH source indication of an application.
constexpr quint32 SOURCE_APPLICATION = 1;
// WM_HINTS is nine 32-bit fields: bit 0 of field 0, the flags, says that field 1, the input hint,
// is set.
constexpr quint32 WM_HINTS_INPUT_FLAG = 1;
constexpr quint32 WM_HINTS_LENGTH = 9;

// The screen number of DISPLAY (":0.1" is screen 1), which names the compositing selection.
int display_screen_number() {
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // Searching from the last colon skips dots in a host name: "host.lan:0.1" gives 1,
    // "host.lan:0" has no dot left and gives 0.
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0)
        return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 && number < 64 ? number : 0;
}

// winId() creates the native window if there is none yet, so properties can be written before the
// first show.
xcb_window_t native_id(QWindow *window) {
    return window ? static_cast<xcb_window_t>(window->winId()) : XCB_NONE;
}

// Reads a 32-bit list property; empty when it is missing or of another type.
std::vector<quint32> read_cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                    xcb_atom_t type, quint32 max_items = 64) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, max_items), nullptr);
    std::vector<quint32> values;
    // A missing property comes back with format 0, and one of another type with its real type and
    // no data, so both leave the list empty.
    if (reply && reply->format == 32 && reply->type == type) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes are 3 values.
        const int count = xcb_get_property_value_length(reply) / 4;
        values.assign(data, data + std::max(0, count));
    }
    free(reply);
    return values;
}

// Replaces the whole list, so a caller that wants to keep existing entries reads them first and
// writes them back.
void write_cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                     const std::vector<quint32> &values) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                        static_cast<quint32>(values.size()), values.data());
}

void add_once(std::vector<quint32> &values, quint32 value) {
    if (std::find(values.begin(), values.end(), value) == values.end())
        values.push_back(value);
}

} // namespace

std::unique_ptr<X11WindowSystem> X11WindowSystem::connect() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    // These two replies belong to xcb's cache and must not be freed, unlike the other replies
    // here.
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!shape || !shape->present || !xfixes || !xfixes->present)
        return nullptr;
    const int screen_number = display_screen_number();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Stops at the last screen when the number is too high: with two screens, number 5 ends on the
    // second.
    for (int i = 0; i < screen_number && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    if (!screens.data)
        return nullptr;
    return std::unique_ptr<X11WindowSystem>(
        new X11WindowSystem(connection, screen_number, screens.data->root));
}

X11WindowSystem::X11WindowSystem(xcb_connection_t *connection, int screen_number, xcb_window_t root)
    : m_connection(connection), m_root(root) {
    // Name i fills m_atoms[i], so the order must follow the Atom enumerators. The last name
    // depends on the screen: screen 1 gives "_NET_WM_CM_S1".
    const QByteArray names[ATOM_COUNT] = {
        "WM_PROTOCOLS",
        "WM_TAKE_FOCUS",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_STATE",
        "_NET_WM_STATE_STICKY",
        "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_SKIP_PAGER",
        "_NET_WM_STATE_ABOVE",
        "_NET_WM_DESKTOP",
        "_NET_ACTIVE_WINDOW",
        "_NET_WM_CM_S" + QByteArray::number(screen_number),
    };
    // All requests go out before the first reply is awaited, which costs about one round trip
    // instead of one per name.
    xcb_intern_atom_cookie_t cookies[ATOM_COUNT];
    for (int i = 0; i < ATOM_COUNT; ++i)
        cookies[i] =
            xcb_intern_atom(m_connection, 0, static_cast<quint16>(names[i].size()), names[i].constData());
    for (int i = 0; i < ATOM_COUNT; ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookies[i], nullptr);
        m_atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
    }

    // A window of our own to receive the selection's owner changes, so Qt's own selection of
    // them on the root window stays as it is.
    m_xfixes_event_base = xcb_get_extension_data(m_connection, &xcb_xfixes_id)->first_event;
    // XFixes wants the version exchanged before its other requests; the reply itself is not
    // needed.
    free(xcb_xfixes_query_version_reply(m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
    m_watcher = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_watcher, m_root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(m_connection, m_watcher, atom(COMPOSITING_SELECTION),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Read after the selection events are requested: a manager that starts or stops in between is
    // still reported by an event, where the reverse order could miss it.
    m_compositing = read_compositing();
    xcb_flush(m_connection);
    // Installed last, since the filter compares events with the event base, watcher and atom set
    // above.
    qGuiApp->installNativeEventFilter(this);
}

X11WindowSystem::~X11WindowSystem() {
    // Deleted as a child of the application, the instance outlives Qt's connection.
    if (!qGuiApp)
        return;
    qGuiApp->removeNativeEventFilter(this);
    if (m_watcher != XCB_NONE && !xcb_connection_has_error(m_connection)) {
        xcb_destroy_window(m_connection, m_watcher);
        xcb_flush(m_connection);
    }
}

// By convention a running compositing manager owns the selection of its screen, so having an owner
// is the answer. No reply counts as not running.
bool X11WindowSystem::read_compositing() const {
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, atom(COMPOSITING_SELECTION)), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    return owned;
}

bool X11WindowSystem::nativeEventFilter(const QByteArray &type, void *message, qintptr *) {
    if (type != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != m_xfixes_event_base + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->window != m_watcher || notify->selection != atom(COMPOSITING_SELECTION))
        return false;
    // The other two subtypes report that the owner's window was destroyed or its client closed, so
    // they mean that compositing has stopped.
    const bool running =
        notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_NONE;
    // When one manager takes the selection straight from another, the state stays true and no
    // signal is sent.
    if (running != m_compositing) {
        m_compositing = running;
        emit compositing_changed(running);
    }
    return true;
}

// A window that is mapped but has an unmapped ancestor counts as mapped. One that no longer exists
// gives no reply and counts as unmapped.
bool X11WindowSystem::is_mapped(xcb_window_t window) const {
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    const bool mapped = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    free(reply);
    return mapped;
}

// Window managers listen on the root window with these event masks, so the message goes there and
// event.window names the window it is about.
void X11WindowSystem::send_to_root(xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

// xfwm4 stacks a window transient for the program's hidden leader window, and a utility window
// (which is what Qt makes of a tool window) even without it, with the program's group: it sinks
// under another program's window once one of ours has been raised or hidden, although its state
// says above. The companion is a normal window, transient for nothing; the states keep it out of
// task bars and pagers and on top.
void X11WindowSystem::prepare_companion(QWindow *window) {
    const xcb_window_t id = native_id(window);
    if (id == XCB_NONE)
        return;
    xcb_delete_property(m_connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
    write_cardinals(m_connection, id, atom(NET_WM_WINDOW_TYPE), XCB_ATOM_ATOM,
                    {atom(NET_WM_WINDOW_TYPE_NORMAL)});
    // Once a window is mapped, its desktop and states belong to the window manager and have to be
    // requested by message. Before that the manager reads them from the properties when it maps
    // the window, so they are written directly.
    if (is_mapped(id)) {
        send_to_root(id, atom(NET_WM_DESKTOP), {ALL_DESKTOPS, SOURCE_APPLICATION, 0, 0, 0});
        // One message carries at most two states, so the four take two messages.
        send_to_root(
            id, atom(NET_WM_STATE),
            {NET_WM_STATE_ADD, atom(NET_WM_STATE_STICKY), atom(NET_WM_STATE_ABOVE), SOURCE_APPLICATION, 0});
        send_to_root(id, atom(NET_WM_STATE),
                     {NET_WM_STATE_ADD, atom(NET_WM_STATE_SKIP_TASKBAR), atom(NET_WM_STATE_SKIP_PAGER),
                      SOURCE_APPLICATION, 0});
    } else {
        write_cardinals(m_connection, id, atom(NET_WM_DESKTOP), XCB_ATOM_CARDINAL, {ALL_DESKTOPS});
        // States already on the window are kept and the missing ones appended: a list holding only
        // "above" grows to four entries, not five.
        std::vector<quint32> states = read_cardinals(m_connection, id, atom(NET_WM_STATE), XCB_ATOM_ATOM);
        for (Atom state :
             {NET_WM_STATE_STICKY, NET_WM_STATE_SKIP_TASKBAR, NET_WM_STATE_SKIP_PAGER, NET_WM_STATE_ABOVE})
            add_once(states, atom(state));
        write_cardinals(m_connection, id, atom(NET_WM_STATE), XCB_ATOM_ATOM, states);
    }
    // xcb only buffers requests; the flush sends them now rather than with some later traffic.
    xcb_flush(m_connection);
}

// Without the input hint and WM_TAKE_FOCUS the window manager never hands the window the
// keyboard, not even for a click (ICCCM's "no input" model).
void X11WindowSystem::set_takes_focus(QWindow *window, bool takes) {
    const xcb_window_t id = native_id(window);
    if (id == XCB_NONE)
        return;
    std::vector<quint32> hints =
        read_cardinals(m_connection, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, WM_HINTS_LENGTH);
    // A missing or shorter property is filled up with zeros; fields that were set, such as icon or
    // group, keep their values.
    hints.resize(WM_HINTS_LENGTH, 0);
    hints[0] |= WM_HINTS_INPUT_FLAG;
    hints[1] = takes ? 1 : 0;
    write_cardinals(m_connection, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);

    std::vector<quint32> protocols = read_cardinals(m_connection, id, atom(WM_PROTOCOLS), XCB_ATOM_ATOM);
    // Removed in both cases and added back only when wanted, so repeated calls never list it twice
    // and other protocols stay.
    protocols.erase(std::remove(protocols.begin(), protocols.end(), atom(WM_TAKE_FOCUS)), protocols.end());
    if (takes)
        protocols.push_back(atom(WM_TAKE_FOCUS));
    write_cardinals(m_connection, id, atom(WM_PROTOCOLS), XCB_ATOM_ATOM, protocols);
    xcb_flush(m_connection);
}

quintptr X11WindowSystem::active_window() const {
    const std::vector<quint32> active =
        read_cardinals(m_connection, m_root, atom(NET_ACTIVE_WINDOW), XCB_ATOM_WINDOW, 1);
    return active.empty() ? 0 : active.front();
}

quintptr X11WindowSystem::keyboard_window() const {
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    if (!reply)
        return 0;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    // None and PointerRoot are special focus values, not windows, so both are reported as 0.
    return focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : focus;
}

// A plain SetInputFocus: an _NET_ACTIVE_WINDOW request would also raise the window, over the one
// the user last brought to the front. Window managers follow the focus change on their own.
void X11WindowSystem::give_keyboard(quintptr id) {
    if (id == 0)
        return;
    // The checked form brings an error back to this call instead of into the event queue that Qt
    // reads. It waits for the server, which also sends the request without a separate flush.
    const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(
        m_connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(id), XCB_CURRENT_TIME);
    // Gone or unmapped in the meantime (BadWindow, BadMatch): the keyboard stays where it is.
    if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie))
        std::free(error);
}

void X11WindowSystem::set_input_shape(QWindow *window, const QRegion &region) {
    const xcb_window_t id = native_id(window);
    if (id == XCB_NONE)
        return;
    // A mask of None removes the input shape, so the whole window takes the pointer again. Sending
    // an empty rectangle list would do the opposite and let every click through.
    if (region.isEmpty()) {
        xcb_shape_mask(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
        xcb_flush(m_connection);
        return;
    }
    // The region is in logical pixels, the X server counts device pixels.
    const qreal ratio = window->devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(region.rectCount());
    for (const QRect &rect : region) {
        // Outward rounding: a scaled edge never loses a pixel that is drawn.
        const int left = int(std::floor(rect.left() * ratio));
        const int top = int(std::floor(rect.top() * ratio));
        // QRect::right() is the last pixel inside, so 1 is added to get the edge. At ratio 1.5, a
        // rectangle with left 3 and width 5 has right() 7: its edges become 4 and 12, its width 8.
        const int right = int(std::ceil((rect.right() + 1) * ratio));
        const int bottom = int(std::ceil((rect.bottom() + 1) * ratio));
        // The protocol has 16-bit fields, signed for positions and unsigned for sizes; clamping
        // keeps a large value from wrapping round.
        rectangles.push_back({qint16(std::clamp(left, -32768, 32767)), qint16(std::clamp(top, -32768, 32767)),
                              quint16(std::clamp(right - left, 0, 65535)),
                              quint16(std::clamp(bottom - top, 0, 65535))});
    }
    // Declared unsorted because outward rounding can make neighbours overlap: at ratio 1.5, rows 0
    // to 2 end at 5 while the rectangle starting at row 3 begins at 4. The banded orderings do not
    // allow that.
    xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id,
                         0, 0, static_cast<quint32>(rectangles.size()), rectangles.data());
    xcb_flush(m_connection);
}

} // namespace lintor

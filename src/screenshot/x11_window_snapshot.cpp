/*
 * Takes a picture of the X11 desktop's windows over a short-lived connection and answers which one
 * lies under a point. take() reads the stacking list, sends all questions about all windows, then
 * collects the answers in the same order and drops windows that fail a check. The list is walked
 * from the top down, so window_at() can return its first hit. Failure to connect is not reported
 * separately: it yields an empty snapshot.
 */
#include "screenshot/x11_window_snapshot.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace lintor {

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <typename T> struct FreeReply {
    void operator()(T *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// The values index both ATOM_NAMES and the atoms looked up from it, so the order here and there
// must agree.
enum Atom {
    CLIENT_LIST_STACKING,
    FRAME_EXTENTS,
    WM_PID,
    WM_STATE,
    STATE_HIDDEN,
    WM_DESKTOP,
    CURRENT_DESKTOP
};
constexpr std::array<const char *, 7> ATOM_NAMES{
    "_NET_CLIENT_LIST_STACKING", "_NET_FRAME_EXTENTS", "_NET_WM_PID",         "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",      "_NET_WM_DESKTOP",    "_NET_CURRENT_DESKTOP"};
// The _NET_WM_DESKTOP value of a window shown on all desktops.
constexpr uint32_t ALL_DESKTOPS = 0xFFFFFFFF;
constexpr int MIN_SIDE = 4;
// Frame extents beyond this are nonsense a client or window manager left behind.
constexpr uint32_t MAX_EXTENT = 4096;

// Only sends the request; the answer is fetched later through cardinals(). The length limit counts
// 32-bit units, not bytes.
xcb_get_property_cookie_t ask_property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                       xcb_atom_t type, uint32_t longs) {
    return xcb_get_property(c, 0, window, property, type, 0, longs);
}

// The 32-bit values of a property reply, or none when it is missing or of another shape.
std::vector<uint32_t> cardinals(xcb_connection_t *c, xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    // A missing property has format 0 and is dropped here. One of a different type comes back
    // without any bytes and is caught by the length check below.
    if (!reply || reply->format != 32)
        return {};
    const int bytes = xcb_get_property_value_length(reply.get());
    if (bytes <= 0 || bytes % 4)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + bytes / 4);
}

// Bottom-to-top list of the top-level windows: the window manager's, else the root's mapped,
// not override-redirect children (menus and tool tips of other programs are not windows to snap).
std::vector<xcb_window_t> stacking_order(xcb_connection_t *c, xcb_window_t root, xcb_atom_t stacking,
                                         bool &managed) {
    std::vector<uint32_t> list =
        cardinals(c, ask_property(c, root, stacking, XCB_ATOM_WINDOW, X11WindowSnapshot::MAX_WINDOWS));
    // An empty list counts as no window manager. take() uses this flag to decide whether
    // override-redirect windows are filtered out.
    managed = !list.empty();
    if (managed)
        return {list.begin(), list.end()};
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = std::min(xcb_query_tree_children_length(tree.get()), X11WindowSnapshot::MAX_WINDOWS);
    // Children come bottom to top, so the surplus is skipped at the start: of 5000 children, the
    // first 904 go and the topmost 4096 stay.
    const int first = xcb_query_tree_children_length(tree.get()) - count;
    return {children + first, children + first + count};
}

// One window's outstanding requests. The cookies are only tickets; nothing is known about the
// window until each reply is fetched.
struct Pending {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t extents;
    xcb_get_property_cookie_t pid;
    xcb_get_property_cookie_t state;
    xcb_get_property_cookie_t desktop;
};

} // namespace

X11WindowSnapshot X11WindowSnapshot::take(const Options &options) {
    X11WindowSnapshot snapshot;
    int screen_number = 0;
    Connection connection(
        xcb_connect(options.display.isEmpty() ? nullptr : options.display.constData(), &screen_number));
    xcb_connection_t *c = connection.get();
    // A failed xcb_connect still returns an object, so the error state is tested rather than the
    // pointer.
    if (xcb_connection_has_error(c))
        return snapshot;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return snapshot;
    const xcb_window_t root = screens.data->root;

    // Sending all names first and reading the replies in a second loop costs about one round trip
    // instead of seven.
    std::array<xcb_intern_atom_cookie_t, ATOM_NAMES.size()> atom_cookies;
    for (size_t i = 0; i < ATOM_NAMES.size(); ++i)
        atom_cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(ATOM_NAMES[i])), ATOM_NAMES[i]);
    std::array<xcb_atom_t, ATOM_NAMES.size()> atoms{};
    for (size_t i = 0; i < ATOM_NAMES.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, atom_cookies[i], nullptr));
        // An atom that could not be obtained becomes NONE; asking for such a property fails and
        // reads as an empty list.
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    const std::vector<uint32_t> current =
        cardinals(c, ask_property(c, root, atoms[CURRENT_DESKTOP], XCB_ATOM_CARDINAL, 1));
    bool managed = false;
    const std::vector<xcb_window_t> order = stacking_order(c, root, atoms[CLIENT_LIST_STACKING], managed);

    // Every question about every window goes out before the first answer is read.
    std::vector<Pending> pending;
    pending.reserve(order.size());
    // The stacking order is bottom to top; walking it backwards puts the topmost window first.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const xcb_window_t window = *it;
        if (options.own_windows.contains(window))
            continue;
        pending.push_back(Pending{window, xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                                  xcb_translate_coordinates(c, window, root, 0, 0),
                                  ask_property(c, window, atoms[FRAME_EXTENTS], XCB_ATOM_CARDINAL, 4),
                                  ask_property(c, window, atoms[WM_PID], XCB_ATOM_CARDINAL, 1),
                                  ask_property(c, window, atoms[WM_STATE], XCB_ATOM_ATOM, 64),
                                  ask_property(c, window, atoms[WM_DESKTOP], XCB_ATOM_CARDINAL, 1)});
    }

    for (const Pending &p : pending) {
        // Every reply is read (or dropped with its owner) even for a window left out early.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, p.origin, nullptr));
        const std::vector<uint32_t> extents = cardinals(c, p.extents);
        const std::vector<uint32_t> pid = cardinals(c, p.pid);
        const std::vector<uint32_t> state = cardinals(c, p.state);
        const std::vector<uint32_t> desktop = cardinals(c, p.desktop);
        // A window that vanished since the list was read has no attributes or geometry.
        if (!attributes || !geometry || !origin)
            continue;
        // Viewable means that the window and all its ancestors are mapped, so merely being mapped
        // is not enough.
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (!managed && attributes->override_redirect)
            continue;
        // A window without a single well-formed process id cannot be recognised as ours this way
        // and stays in.
        if (options.own_pid > 0 && pid.size() == 1 && qint64(pid[0]) == options.own_pid)
            continue;
        if (std::find(state.begin(), state.end(), atoms[STATE_HIDDEN]) != state.end())
            continue;
        // Both desktops must be known for a window to be dropped; if either property is missing,
        // the window is kept.
        if (desktop.size() == 1 && current.size() == 1 && desktop[0] != ALL_DESKTOPS &&
            desktop[0] != current[0])
            continue;
        // X reports the size without the border and the translated origin lies inside it. Origin
        // 102, border 2 and width 300 give left 100 and width 304.
        const int border = geometry->border_width;
        qint64 left = qint64(origin->dst_x) - border;
        qint64 top = qint64(origin->dst_y) - border;
        qint64 width = qint64(geometry->width) + 2 * border;
        qint64 height = qint64(geometry->height) + 2 * border;
        // Complete and plausible extents replace the border-based frame. A client of 800 x 600 at
        // (105, 130) with extents 5, 5, 30, 5 gets the frame (100, 100), 810 x 635.
        if (extents.size() == 4 && std::all_of(extents.begin(), extents.end(),
                                               [](uint32_t extent) { return extent <= MAX_EXTENT; })) {
            // _NET_FRAME_EXTENTS: left, right, top, bottom, measured from the client window.
            left = origin->dst_x - qint64(extents[0]);
            top = origin->dst_y - qint64(extents[2]);
            width = qint64(geometry->width) + extents[0] + extents[1];
            height = qint64(geometry->height) + extents[2] + extents[3];
        }
        if (width < MIN_SIDE || height < MIN_SIDE)
            continue;
        // The casts cannot overflow: X coordinates and sizes have 16 bits, and the extents add at
        // most 8192 to a side.
        snapshot.m_windows.append(Window{p.window, QRect(int(left), int(top), int(width), int(height))});
    }
    return snapshot;
}

// The first match is the topmost window because the list is in that order. A point outside all
// frames, or an empty snapshot, gives nullopt.
std::optional<X11WindowSnapshot::Window> X11WindowSnapshot::window_at(QPoint physical_point) const {
    for (const Window &window : m_windows) {
        if (window.frame.contains(physical_point))
            return window;
    }
    return std::nullopt;
}

} // namespace lintor

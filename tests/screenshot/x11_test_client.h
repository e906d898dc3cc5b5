/*
 * Connects to a named X display as an independent client, so that a test can create windows, grab
 * or remap keys, inject input and send requests to the window manager from outside the code under
 * test. The constructor fills the connection, root window and keysym table that the other methods
 * share, so ok() must hold before they are used. Requests travel one way and are buffered by xcb;
 * key input, property changes, mapping and client messages therefore end in sync(), which waits
 * until the server has processed them. The window manager reacts in its own time after that, so
 * its effects still have to be polled for.
 */
#pragma once

#include <QByteArray>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace lintor::test {

// Another program on the test's display: it can hold key grabs and type through XTest.
class X11TestClient {
public:
    explicit X11TestClient(const QByteArray &display)
        : m_connection(xcb_connect(display.constData(), nullptr)) {
        // xcb_connect returns an object even when it fails, so the error has to be queried; on
        // failure m_symbols stays null and ok() reports false.
        if (!xcb_connection_has_error(m_connection)) {
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            m_symbols = xcb_key_symbols_alloc(m_connection);
        }
    }
    ~X11TestClient() {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        // Needed for a failed connection as well, and done last because the keysym table refers to
        // the connection.
        xcb_disconnect(m_connection);
    }
    // The connection and keysym table are owned here; a copy would release both twice.
    X11TestClient(const X11TestClient &) = delete;
    X11TestClient &operator=(const X11TestClient &) = delete;

    bool ok() const { return m_symbols != nullptr; }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_keycode_t keycode(xcb_keysym_t symbol) const {
        // The list is allocated for the caller and is null when no key carries the symbol; the
        // result is then 0, below the lowest valid keycode, 8. With several matching keys the
        // first is used.
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, symbol);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    // True when the server granted the grab.
    bool grab(xcb_keysym_t symbol, uint16_t modifiers) {
        // The checked request waits for the server's verdict; a combination another client already
        // holds comes back as an error.
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode(symbol),
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    // Puts `symbol` alone on `code` (every column), as a new keyboard layout would.
    void remap(xcb_keycode_t code, xcb_keysym_t symbol) {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, code, 1), nullptr);
        const uint8_t per_code = mapping ? mapping->keysyms_per_keycode : 1;
        std::free(mapping);
        // The key keeps its column count: with 7 keysyms per keycode, 7 copies are written, so
        // Shift or another group still yields `symbol`.
        std::vector<xcb_keysym_t> symbols(per_code, symbol);
        (void)setup;
        xcb_change_keyboard_mapping(m_connection, 1, code, per_code, symbols.data());
        sync();
        // The table caches the old mapping; without a reload keycode() would go on answering from
        // the previous layout.
        xcb_key_symbols_free(m_symbols);
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    // Takes a raw keycode and so bypasses the keysym table; the key stays down until
    // release_code() is called with the same code.
    void press_code(xcb_keycode_t code) {
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void release_code(xcb_keycode_t code) {
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    void press(xcb_keysym_t symbol) { fake(XCB_KEY_PRESS, symbol); }
    void release(xcb_keysym_t symbol) { fake(XCB_KEY_RELEASE, symbol); }
    void tap(xcb_keysym_t symbol) {
        press(symbol);
        release(symbol);
    }
    // Alt held around a tap of `symbol`.
    void alt_tap(xcb_keysym_t symbol) {
        // Alt goes down first and up last, so both events of the tap carry its modifier bit.
        press(XK_Alt_L);
        tap(symbol);
        release(XK_Alt_L);
    }

    // The pointer's modifier and lock state as the server sees it (NumLock shows as its Mod bit).
    uint16_t modifier_state() {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        // The mask also holds pointer button bits, so test single bits rather than the whole
        // value; a failed query gives 0.
        const uint16_t state = reply ? reply->mask : 0;
        std::free(reply);
        return state;
    }

    xcb_atom_t atom(const char *name) {
        // The 0 is only_if_exists: an unknown name is created, not reported as missing.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    // A top-level window at (x, y), not yet mapped; `pid` > 0 sets _NET_WM_PID.
    xcb_window_t create_window(int x, int y, int width, int height, uint32_t pid,
                               bool override_redirect = false) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        // The server reads values in ascending order of mask bits, so the background pixel must
        // precede override-redirect.
        const uint32_t values[] = {screen->white_pixel, override_redirect ? 1u : 0u};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // Placed where asked: a window manager honours a program-specified position.
        uint32_t hints[18] = {};
        hints[0] = 4 | 8; // PPosition | PSize
        hints[1] = uint32_t(x);
        hints[2] = uint32_t(y);
        hints[3] = uint32_t(width);
        hints[4] = uint32_t(height);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        // With pid 0 the property is absent, and the creation request may stay buffered until a
        // later call such as map() syncs.
        if (pid > 0)
            set_cardinals(window, "_NET_WM_PID", {pid});
        return window;
    }
    void set_cardinals(xcb_window_t window, const char *property, const std::vector<uint32_t> &values) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_CARDINAL,
                            32, uint32_t(values.size()), values.data());
        sync();
    }
    void map(xcb_window_t window) {
        xcb_map_window(m_connection, window);
        sync();
    }
    // Asks the window manager to bring `window` to the front, as a task bar would.
    void activate(xcb_window_t window) {
        // Source indication 2 marks the request as coming from a pager, that is, from direct user
        // action.
        client_message(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
    }
    // Asks the window manager to minimise `window` (ICCCM IconicState).
    void iconify(xcb_window_t window) { client_message(window, "WM_CHANGE_STATE", {3}); }

    // Where the window manager's frame around `window` lies, in root coordinates: the truth a
    // snapshot of frames must match.
    xcb_rectangle_t frame_of(xcb_window_t window) {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        // Climbs one level only: a reparented window yields its parent, one directly under the
        // root yields itself.
        const xcb_window_t frame = tree && tree->parent != m_root ? tree->parent : window;
        std::free(tree);
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, frame), nullptr);
        xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, frame, m_root, 0, 0), nullptr);
        xcb_rectangle_t rect{};
        if (geometry && origin) {
            // The translated origin lies inside the border, so the border is added back: origin
            // 100, width 300 and border 2 give x 98 and width 304. If either reply fails, the
            // rectangle stays all zero.
            rect = xcb_rectangle_t{int16_t(origin->dst_x - geometry->border_width),
                                   int16_t(origin->dst_y - geometry->border_width),
                                   uint16_t(geometry->width + 2 * geometry->border_width),
                                   uint16_t(geometry->height + 2 * geometry->border_width)};
        }
        std::free(geometry);
        std::free(origin);
        return rect;
    }

    void sync() {
        // The server handles a client's requests in order, so any reply proves the earlier ones
        // are done; the focus itself is irrelevant.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    void client_message(xcb_window_t window, const char *type, const std::vector<uint32_t> &data) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(type);
        // A client message has room for five 32-bit values; unused ones stay zero from the
        // initialisation above.
        for (size_t i = 0; i < data.size() && i < 5; ++i)
            event.data.data32[i] = data[i];
        // Sent to the root with the substructure masks because the window manager listens there;
        // event.window names the window meant.
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        sync();
    }

    void fake(uint8_t type, xcb_keysym_t symbol) {
        xcb_test_fake_input(m_connection, type, keycode(symbol), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // A round trip, so the server has taken the key before the next one is sent.
        sync();
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t *m_symbols = nullptr;
};

} // namespace lintor::test

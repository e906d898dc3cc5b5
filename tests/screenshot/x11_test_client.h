#pragma once

#include <QByteArray>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace lintor::test {

// Another program on the test's display: it can hold key grabs and type through XTest.
class X11TestClient {
public:
    explicit X11TestClient(const QByteArray &display)
        : m_connection(xcb_connect(display.constData(), nullptr)) {
        if (!xcb_connection_has_error(m_connection)) {
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            m_symbols = xcb_key_symbols_alloc(m_connection);
        }
    }
    ~X11TestClient() {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    X11TestClient(const X11TestClient &) = delete;
    X11TestClient &operator=(const X11TestClient &) = delete;

    bool ok() const { return m_symbols != nullptr; }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_keycode_t keycode(xcb_keysym_t symbol) const {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, symbol);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    // True when the server granted the grab.
    bool grab(xcb_keysym_t symbol, uint16_t modifiers) {
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode(symbol),
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    void press(xcb_keysym_t symbol) { fake(XCB_KEY_PRESS, symbol); }
    void release(xcb_keysym_t symbol) { fake(XCB_KEY_RELEASE, symbol); }
    void tap(xcb_keysym_t symbol) {
        press(symbol);
        release(symbol);
    }
    // Alt held around a tap of `symbol`.
    void alt_tap(xcb_keysym_t symbol) {
        press(XK_Alt_L);
        tap(symbol);
        release(XK_Alt_L);
    }

    // The pointer's modifier and lock state as the server sees it (NumLock shows as its Mod bit).
    uint16_t modifier_state() {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        const uint16_t state = reply ? reply->mask : 0;
        std::free(reply);
        return state;
    }

private:
    void fake(uint8_t type, xcb_keysym_t symbol) {
        xcb_test_fake_input(m_connection, type, keycode(symbol), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // A round trip, so the server has taken the key before the next one is sent.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t *m_symbols = nullptr;
};

} // namespace lintor::test

/*
 * Grabs two Alt shortcuts on the X root window and reports their presses through the caller's
 * events. run() does all the X work on the thread that calls it: it connects, grabs, reports an
 * outcome for each key, then alternates between draining X events and sleeping in poll. stop()
 * sets a flag and writes to the pipe made by the constructor, which ends that sleep. The flag is
 * never cleared, so a stopped backend cannot be run again.
 */
#include "screenshot/x11_hotkey_backend.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace lintor {

namespace {

// xcb_connect returns an object even when connecting fails, and that one has to be disconnected
// too.
struct ConnectionCloser {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
struct KeySymbolsFree {
    void operator()(xcb_key_symbols_t *symbols) const { xcb_key_symbols_free(symbols); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree>;

// xcb allocates replies and errors with malloc, so they must go to free, not delete.
template <typename T> struct FreeReply {
    void operator()(T *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// Which modifier bits carry Alt, NumLock and ScrollLock on this server's keyboard map.
struct ModifierBits {
    // Mod1 stays in use when the map cannot be read or names no Alt key.
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t num_lock = 0;
    uint16_t scroll_lock = 0;
};

ModifierBits read_modifier_bits(xcb_connection_t *connection, xcb_key_symbols_t *symbols) {
    ModifierBits bits;
    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping)
        return bits;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int per_modifier = mapping->keycodes_per_modifier;
    const int count = xcb_get_modifier_mapping_keycodes_length(mapping.get());
    bool alt_found = false;
    // Index 0 is Shift, 1 Lock, 2 Control, 3 to 7 are Mod1 to Mod5.
    for (int modifier = 3; modifier < 8; ++modifier) {
        // The reply is one flat array with per_modifier slots for each modifier: with 4 slots,
        // Mod2 (index 4) owns entries 16 to 19. The second bound keeps a short reply from being
        // read past its end.
        for (int i = 0; i < per_modifier && modifier * per_modifier + i < count; ++i) {
            const xcb_keycode_t code = codes[modifier * per_modifier + i];
            // Zero marks an unused slot.
            if (code == 0)
                continue;
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, 0);
            // The index is also the bit position in an event's state: 3 gives 8 (Mod1), 4 gives 16
            // (Mod2).
            const auto bit = static_cast<uint16_t>(1u << modifier);
            if (sym == XK_Num_Lock)
                bits.num_lock = bit;
            else if (sym == XK_Scroll_Lock)
                bits.scroll_lock = bit;
            else if (!alt_found && (sym == XK_Alt_L || sym == XK_Alt_R)) {
                // The first modifier that carries an Alt key wins; Alt keys found on later ones
                // are ignored.
                bits.alt = bit;
                alt_found = true;
            }
        }
    }
    return bits;
}

// Every combination of the lock modifiers that exist on this keyboard, the empty one first.
std::vector<uint16_t> lock_combinations(const ModifierBits &bits) {
    // CapsLock has a fixed modifier bit, so it needs no lookup and is part of every list.
    std::vector<uint16_t> locks{XCB_MOD_MASK_LOCK};
    if (bits.num_lock)
        locks.push_back(bits.num_lock);
    // If both locks sat on one modifier, adding it twice would produce duplicate masks and so
    // duplicate grabs.
    if (bits.scroll_lock && bits.scroll_lock != bits.num_lock)
        locks.push_back(bits.scroll_lock);
    std::vector<uint16_t> combinations;
    // Each bit of subset switches one lock on or off. With CapsLock (2) and NumLock (16) the masks
    // come out as 0, 2, 16 and 18.
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        uint16_t mask = 0;
        for (size_t i = 0; i < locks.size(); ++i) {
            if (subset & (1u << i))
                mask |= locks[i];
        }
        combinations.push_back(mask);
    }
    return combinations;
}

// The codes are the ones the grabs were made with; they must stay unchanged until those grabs are
// released, because ungrabbing needs the same values.
struct GrabbedKey {
    HotkeyKey key;
    xcb_keysym_t symbol;
    std::vector<xcb_keycode_t> codes;
    bool held = false;
    // The time of the key's last release: X11 auto-repeat sends a release and a press at one time.
    xcb_timestamp_t released_at = 0;
};

// A symbol can sit on several keys, so all of its codes are returned. The list ends at
// XCB_NO_SYMBOL, and a null list gives an empty result.
std::vector<xcb_keycode_t> keycodes_of(xcb_key_symbols_t *symbols, xcb_keysym_t symbol) {
    std::vector<xcb_keycode_t> codes;
    std::unique_ptr<xcb_keycode_t, FreeReply<xcb_keycode_t>> list(
        xcb_key_symbols_get_keycode(symbols, symbol));
    for (const xcb_keycode_t *code = list.get(); code && *code != XCB_NO_SYMBOL; ++code)
        codes.push_back(*code);
    return codes;
}

// Grabs one key in every lock state; gives back what it got when any grab is refused.
HotkeyRegistration grab(xcb_connection_t *connection, xcb_window_t root, const GrabbedKey &key, uint16_t alt,
                        const std::vector<uint16_t> &locks) {
    // The current layout has no key for this letter.
    if (key.codes.empty())
        return HotkeyRegistration::Unavailable;
    // All grabs are sent before the first result is checked, so the waiting does not grow with
    // each grab. Two codes and four lock masks make eight requests.
    std::vector<std::pair<xcb_keycode_t, xcb_void_cookie_t>> grabs;
    for (xcb_keycode_t code : key.codes) {
        for (uint16_t lock : locks) {
            grabs.emplace_back(code, xcb_grab_key_checked(connection, 1, root, alt | lock, code,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    // One refused combination is enough to give up the key. When both kinds of error occur, Taken
    // is the one reported.
    bool taken = false;
    bool failed = false;
    for (auto &[code, cookie] : grabs) {
        Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
        if (!error)
            continue;
        if (error->error_code == XCB_ACCESS)
            taken = true;
        else
            failed = true;
    }
    if (!taken && !failed)
        return HotkeyRegistration::Registered;
    // Ungrabbing only releases our own grabs, never the other program's.
    for (xcb_keycode_t code : key.codes) {
        for (uint16_t lock : locks)
            xcb_ungrab_key(connection, code, root, alt | lock);
    }
    // Ungrab requests have no reply to wait for, so without a flush they could linger in the
    // output buffer while the key stays blocked for others.
    xcb_flush(connection);
    return taken ? HotkeyRegistration::Taken : HotkeyRegistration::Unavailable;
}

} // namespace

X11HotkeyBackend::X11HotkeyBackend(QByteArray display) : m_display(std::move(display)) {
    int fds[2];
    // Non-blocking, so that stop() cannot hang on a full pipe; close-on-exec keeps the descriptors
    // out of programs started by this process.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wake_read = fds[0];
        m_wake_write = fds[1];
    }
}

X11HotkeyBackend::~X11HotkeyBackend() {
    if (m_wake_read >= 0)
        close(m_wake_read);
    if (m_wake_write >= 0)
        close(m_wake_write);
}

void X11HotkeyBackend::stop() {
    // The flag is set before the byte is written, so a worker woken by the byte finds it set.
    m_stopped = true;
    if (m_wake_write >= 0) {
        const char byte = 1;
        // A full pipe already wakes the worker; nothing to do about a failed write.
        [[maybe_unused]] ssize_t written = write(m_wake_write, &byte, 1);
    }
}

// Blocks until stop() is called, the connection breaks or no key could be grabbed at the start.
// Every early exit before the grabs reports both keys as unavailable, so the caller gets an answer
// for each key on all paths.
void X11HotkeyBackend::run(const Events &events) {
    const auto unavailable = [&events] {
        events.registered(HotkeyKey::Screenshot, HotkeyRegistration::Unavailable);
        events.registered(HotkeyKey::TogglePet, HotkeyRegistration::Unavailable);
    };
    // Without the pipe nothing could interrupt the endless poll below, so the backend refuses to
    // start.
    if (m_stopped || m_wake_read < 0) {
        unavailable();
        return;
    }
    int screen_number = 0;
    Connection connection(xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &screen_number));
    if (xcb_connection_has_error(connection.get())) {
        unavailable();
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps to the default screen named by the display string; rem reaches 0 if the server has
    // fewer screens than that.
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        unavailable();
        return;
    }
    const xcb_window_t root = screens.data->root;
    KeySymbols symbols(xcb_key_symbols_alloc(connection.get()));
    if (!symbols) {
        unavailable();
        return;
    }

    ModifierBits bits = read_modifier_bits(connection.get(), symbols.get());
    std::vector<uint16_t> locks = lock_combinations(bits);
    // These bits are removed from an event's state before it is compared with Alt. With NumLock on
    // Mod2, Alt+S arrives as 0x18; taking away 0x12 leaves 0x08, which is Mod1.
    uint16_t lock_mask = XCB_MOD_MASK_LOCK | bits.num_lock | bits.scroll_lock;
    std::array<GrabbedKey, 2> keys{GrabbedKey{HotkeyKey::Screenshot, XK_s, {}},
                                   GrabbedKey{HotkeyKey::TogglePet, XK_h, {}}};
    // Points into keys, whose fixed size keeps the addresses valid for the whole run.
    std::vector<GrabbedKey *> held;
    for (GrabbedKey &key : keys) {
        key.codes = keycodes_of(symbols.get(), key.symbol);
        const HotkeyRegistration outcome = grab(connection.get(), root, key, bits.alt, locks);
        events.registered(key.key, outcome);
        if (outcome == HotkeyRegistration::Registered)
            held.push_back(&key);
    }
    if (held.empty())
        return;

    // The wake byte is never read, so once stop() has written it the pipe stays readable and poll
    // cannot sleep again.
    std::array<pollfd, 2> watched{pollfd{xcb_get_file_descriptor(connection.get()), POLLIN, 0},
                                  pollfd{m_wake_read, POLLIN, 0}};
    while (!m_stopped && !xcb_connection_has_error(connection.get())) {
        // The queue is drained before polling, since xcb may already have read events off the
        // socket while waiting for replies, and poll would not see those.
        while (xcb_generic_event_t *raw = xcb_poll_for_event(connection.get())) {
            std::unique_ptr<xcb_generic_event_t, FreeReply<xcb_generic_event_t>> event(raw);
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAPPING_NOTIFY) {
                // Another keyboard layout: the letters may sit on other keys and the locks on other
                // modifiers now, so the grabs move with them. A key another program has meanwhile
                // taken in its new place is no longer ours.
                auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event.get());
                if (mapping->request == XCB_MAPPING_POINTER)
                    continue;
                // The symbol table caches the keyboard map; it has to be refreshed before the
                // modifiers and key codes are looked up again.
                xcb_refresh_keyboard_mapping(symbols.get(), mapping);
                // The server also says so when typing switches between keyboards of one map;
                // moving grabs that stay where they are would only open a gap in which a press
                // slips past.
                const ModifierBits new_bits = read_modifier_bits(connection.get(), symbols.get());
                bool moved = new_bits.alt != bits.alt || new_bits.num_lock != bits.num_lock ||
                             new_bits.scroll_lock != bits.scroll_lock;
                for (const GrabbedKey *key : held)
                    moved = moved || keycodes_of(symbols.get(), key->symbol) != key->codes;
                if (!moved)
                    continue;
                // Release with the old codes, Alt bit and lock masks, which is why this runs
                // before any of them is replaced.
                for (GrabbedKey *key : held) {
                    for (xcb_keycode_t code : key->codes) {
                        for (uint16_t lock : locks)
                            xcb_ungrab_key(connection.get(), code, root, bits.alt | lock);
                    }
                }
                bits = new_bits;
                locks = lock_combinations(bits);
                lock_mask = XCB_MOD_MASK_LOCK | bits.num_lock | bits.scroll_lock;
                // The predicate grabs each key again under the new map and drops those that were
                // refused. The pressed state is reset because it belonged to the old key codes.
                std::erase_if(held, [&](GrabbedKey *key) {
                    key->codes = keycodes_of(symbols.get(), key->symbol);
                    key->held = false;
                    return grab(connection.get(), root, *key, bits.alt, locks) !=
                           HotkeyRegistration::Registered;
                });
                continue;
            }
            if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
                continue;
            // Press and release events share one layout in xcb, so a single cast serves both.
            const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event.get());
            for (GrabbedKey *key : held) {
                if (std::find(key->codes.begin(), key->codes.end(), press->detail) == key->codes.end())
                    continue;
                // A release counts whatever the modifiers: Alt may have been let go first.
                if (type == XCB_KEY_RELEASE) {
                    key->held = false;
                    key->released_at = press->time;
                    continue;
                }
                // Only Alt, whatever the locks: Alt+Shift+S is some other program's shortcut.
                if ((press->state & ~lock_mask & 0xff) != bits.alt)
                    continue;
                // Auto-repeat sends a release at, say, 5000 and a press at 5000: the release
                // clears held, but the equal times still reveal the repeat. A real second press
                // carries a later time. Zero means no release has been seen yet.
                const bool repeat = key->held || (key->released_at != 0 && key->released_at == press->time);
                key->held = true;
                if (!repeat)
                    events.pressed(key->key);
            }
        }
        if (m_stopped)
            break;
        // A signal only restarts the loop. A lost connection also ends the wait, and the loop
        // condition then sees the error.
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            break;
    }
    // Closing the connection releases every grab it holds.
}

} // namespace lintor

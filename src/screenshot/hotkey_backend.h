#pragma once

#include <functional>

namespace lintor {

// The two system-wide keys of the program.
enum class HotkeyKey { Screenshot, TogglePet };

// What became of one key's registration. `Taken`: another program holds the key (the user is told);
// `Unavailable`: this desktop has no global keys for us (no message, the menu entries still work).
enum class HotkeyRegistration { Pending, Registered, Taken, Unavailable };

// One platform's way of holding Alt+S and Alt+H for the whole desktop.
//
// Contract: `run` is called once, on a worker thread of its own, and blocks there until `stop` is
// called or the platform connection is gone. It reports each key's registration exactly once
// (before any press of that key) and every press, through `events`, from that worker thread.
// `stop` is called from another thread, returns at once and makes `run` return soon; it may come
// before `run` has started, in which case `run` returns without registering anything.
class HotkeyBackend {
public:
    struct Events {
        std::function<void(HotkeyKey, HotkeyRegistration)> registered;
        std::function<void(HotkeyKey)> pressed;
    };

    virtual ~HotkeyBackend() = default;
    virtual void run(const Events &events) = 0;
    virtual void stop() = 0;
};

} // namespace lintor

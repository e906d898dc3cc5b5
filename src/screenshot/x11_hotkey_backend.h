#pragma once

#include "screenshot/hotkey_backend.h"

#include <QByteArray>

#include <atomic>

namespace lintor {

// Alt+S and Alt+H as passive key grabs on the X11 root window, on a connection of its own.
//
// X11 matches a grab's modifiers exactly, so each key is grabbed once for every combination of the
// lock modifiers (CapsLock, NumLock, ScrollLock): otherwise the keys would stop working whenever
// NumLock is on. A key counts as taken when any of its grabs is refused (another client holds that
// combination); the grabs it did get are then given back, so the key is either ours in every lock
// state or not at all. Auto-repeat while the keys are held reports one press.
class X11HotkeyBackend final : public HotkeyBackend {
public:
    // `display`: the X11 display name; empty means $DISPLAY.
    explicit X11HotkeyBackend(QByteArray display);
    ~X11HotkeyBackend() override;

    void run(const Events &events) override;
    void stop() override;

private:
    QByteArray m_display;
    // Written by stop() to wake the worker's poll; -1 when the pipe could not be made.
    int m_wake_read = -1;
    int m_wake_write = -1;
    std::atomic<bool> m_stopped{false};
};

} // namespace lintor

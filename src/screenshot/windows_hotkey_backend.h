#pragma once

#include "screenshot/hotkey_backend.h"

#include <atomic>

namespace lintor {

// Alt+S and Alt+H through RegisterHotKey on the worker thread's own message queue (no window): the
// registration belongs to the thread that made it, so `run` registers, waits in the thread's
// message loop and unregisters on the way out. `stop` posts WM_QUIT to that thread.
class WindowsHotkeyBackend final : public HotkeyBackend {
public:
    void run(const Events &events) override;
    void stop() override;

private:
    // The native id of the worker thread while its message loop runs, else 0.
    std::atomic<unsigned long> m_thread_id{0};
    std::atomic<bool> m_stopped{false};
};

} // namespace lintor

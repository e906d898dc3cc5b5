#include "screenshot/windows_hotkey_backend.h"

#include <windows.h>

namespace lintor {

namespace {

// Fixed application-defined identifiers, one per key.
constexpr int SCREENSHOT_HOTKEY_ID = 0x4B5A;
constexpr int PET_VISIBILITY_HOTKEY_ID = 0x4B5B;
constexpr UINT VK_LETTER_S = 0x53;
constexpr UINT VK_LETTER_H = 0x48;

} // namespace

void WindowsHotkeyBackend::run(const Events &events) {
    // Makes sure the thread has a message queue before anyone can post to it.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    m_thread_id = GetCurrentThreadId();
    if (m_stopped) {
        m_thread_id = 0;
        events.registered(HotkeyKey::Screenshot, HotkeyRegistration::Unavailable);
        events.registered(HotkeyKey::TogglePet, HotkeyRegistration::Unavailable);
        return;
    }
    // MOD_NOREPEAT: holding the keys reports one press.
    const bool screenshot =
        RegisterHotKey(nullptr, SCREENSHOT_HOTKEY_ID, MOD_ALT | MOD_NOREPEAT, VK_LETTER_S);
    events.registered(HotkeyKey::Screenshot,
                      screenshot ? HotkeyRegistration::Registered : HotkeyRegistration::Taken);
    const bool pet = RegisterHotKey(nullptr, PET_VISIBILITY_HOTKEY_ID, MOD_ALT | MOD_NOREPEAT, VK_LETTER_H);
    events.registered(HotkeyKey::TogglePet, pet ? HotkeyRegistration::Registered : HotkeyRegistration::Taken);

    if (screenshot || pet) {
        // GetMessage returns 0 for WM_QUIT and -1 on an error: either ends the loop.
        while (!m_stopped && GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message != WM_HOTKEY)
                continue;
            if (message.wParam == SCREENSHOT_HOTKEY_ID)
                events.pressed(HotkeyKey::Screenshot);
            else if (message.wParam == PET_VISIBILITY_HOTKEY_ID)
                events.pressed(HotkeyKey::TogglePet);
        }
    }
    if (screenshot)
        UnregisterHotKey(nullptr, SCREENSHOT_HOTKEY_ID);
    if (pet)
        UnregisterHotKey(nullptr, PET_VISIBILITY_HOTKEY_ID);
    m_thread_id = 0;
}

void WindowsHotkeyBackend::stop() {
    m_stopped = true;
    if (const unsigned long id = m_thread_id)
        PostThreadMessageW(id, WM_QUIT, 0, 0);
}

} // namespace lintor

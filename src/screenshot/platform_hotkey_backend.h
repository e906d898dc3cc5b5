#pragma once

#include "screenshot/hotkey_backend.h"

#include <memory>

namespace lintor {

// The running platform's global keys: X11 when Qt runs on xcb, the Windows hotkey thread on
// Windows, otherwise a backend that reports both keys `Unavailable`.
std::unique_ptr<HotkeyBackend> make_platform_hotkey_backend();

// No global keys: both settle at once as `Unavailable`, without a message.
std::unique_ptr<HotkeyBackend> make_unavailable_hotkey_backend();

} // namespace lintor

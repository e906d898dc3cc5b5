#include "screenshot/platform_hotkey_backend.h"

#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include "screenshot/windows_hotkey_backend.h"
#elif defined(LINTOR_HAVE_X11)
#include "screenshot/x11_hotkey_backend.h"
#endif

namespace lintor {

namespace {

// No global keys here (Wayland, macOS, offscreen): both keys settle at once, without a message.
class NoHotkeys final : public HotkeyBackend {
public:
    void run(const Events &events) override {
        events.registered(HotkeyKey::Screenshot, HotkeyRegistration::Unavailable);
        events.registered(HotkeyKey::TogglePet, HotkeyRegistration::Unavailable);
    }
    void stop() override {}
};

} // namespace

std::unique_ptr<HotkeyBackend> make_unavailable_hotkey_backend() {
    return std::make_unique<NoHotkeys>();
}

std::unique_ptr<HotkeyBackend> make_platform_hotkey_backend() {
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsHotkeyBackend>();
#elif defined(LINTOR_HAVE_X11)
    // Under Wayland an X11 grab would only see keys typed into X11 windows: not global at all.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11HotkeyBackend>(QByteArray());
    return std::make_unique<NoHotkeys>();
#else
    return std::make_unique<NoHotkeys>();
#endif
}

} // namespace lintor

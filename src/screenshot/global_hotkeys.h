#pragma once

#include "screenshot/hotkey_backend.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace lintor {

// Alt+S (take a screenshot) and Alt+H (show or hide the pet) for the whole desktop.
//
// The platform's registration and its wait for key presses run on a worker thread that is a direct
// child of this object (the shutdown waits for it); everything it reports arrives here on the GUI
// thread by queued calls. Where the platform has no global keys (another windowing system than
// X11 or Windows, or no display) both keys end `Unavailable` and nothing is shown.
//
// Signals: `screenshot_requested` / `toggle_pet_requested` on a press of the key;
// `registration_changed` once per key when its registration is settled; `keys_taken` with the
// user-facing text when another program already holds a key (one call, once both keys are
// settled, naming every taken key, the pet bubble wrapping between them).
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    // The backend of the running platform.
    explicit GlobalHotkeys(QObject *parent = nullptr);
    GlobalHotkeys(std::unique_ptr<HotkeyBackend> backend, QObject *parent = nullptr);
    // Stops the worker and waits for it; call stop() early (at shutdown) so that this is quick.
    ~GlobalHotkeys() override;

    // Registers both keys, off the GUI thread. A second call does nothing.
    void start();
    // Releases the keys; the worker thread ends soon after. Safe before start() and repeatedly.
    void stop();
    QThread *worker() const { return m_worker; }

    HotkeyRegistration registration(HotkeyKey key) const;
    bool screenshot_registered() const {
        return registration(HotkeyKey::Screenshot) == HotkeyRegistration::Registered;
    }
    bool toggle_pet_registered() const {
        return registration(HotkeyKey::TogglePet) == HotkeyRegistration::Registered;
    }

    // "Alt+S 已被其他程序占用" and its Alt+H sibling.
    static QString taken_message(HotkeyKey key);
    static constexpr int TAKEN_NOTICE_MS = 4000;

signals:
    void screenshot_requested();
    void toggle_pet_requested();
    void registration_changed(lintor::HotkeyKey key, lintor::HotkeyRegistration registration);
    void keys_taken(const QString &message);

private:
    void on_registered(HotkeyKey key, HotkeyRegistration registration);
    void on_pressed(HotkeyKey key);

    std::unique_ptr<HotkeyBackend> m_backend;
    QThread *m_worker = nullptr;
    bool m_started = false;
    HotkeyRegistration m_screenshot = HotkeyRegistration::Pending;
    HotkeyRegistration m_toggle_pet = HotkeyRegistration::Pending;
};

} // namespace lintor

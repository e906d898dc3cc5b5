#include "screenshot/global_hotkeys.h"

#include "screenshot/platform_hotkey_backend.h"

#include <QStringList>
#include <QThread>

namespace lintor {

GlobalHotkeys::GlobalHotkeys(QObject *parent) : GlobalHotkeys(make_platform_hotkey_backend(), parent) {}

GlobalHotkeys::GlobalHotkeys(std::unique_ptr<HotkeyBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)) {}

GlobalHotkeys::~GlobalHotkeys() {
    stop();
    if (m_worker)
        m_worker->wait();
}

void GlobalHotkeys::start() {
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_started)
        return;
    m_started = true;
    // The worker reports through queued calls bound to this object: a report still in flight when
    // this object goes is dropped with it.
    HotkeyBackend::Events events;
    events.registered = [this](HotkeyKey key, HotkeyRegistration registration) {
        QMetaObject::invokeMethod(
            this, [this, key, registration] { on_registered(key, registration); }, Qt::QueuedConnection);
    };
    events.pressed = [this](HotkeyKey key) {
        QMetaObject::invokeMethod(
            this, [this, key] { on_pressed(key); }, Qt::QueuedConnection);
    };
    HotkeyBackend *backend = m_backend.get();
    m_worker = QThread::create([backend, events] { backend->run(events); });
    m_worker->setParent(this);
    m_worker->setObjectName(QStringLiteral("global-hotkeys"));
    m_worker->start();
}

void GlobalHotkeys::stop() {
    if (m_backend)
        m_backend->stop();
}

HotkeyRegistration GlobalHotkeys::registration(HotkeyKey key) const {
    return key == HotkeyKey::Screenshot ? m_screenshot : m_toggle_pet;
}

QString GlobalHotkeys::taken_message(HotkeyKey key) {
    return key == HotkeyKey::Screenshot ? QStringLiteral("Alt+S 已被其他程序占用")
                                        : QStringLiteral("Alt+H 已被其他程序占用");
}

void GlobalHotkeys::on_registered(HotkeyKey key, HotkeyRegistration registration) {
    HotkeyRegistration &state = key == HotkeyKey::Screenshot ? m_screenshot : m_toggle_pet;
    // A backend reports each key once; anything after that would only repeat the message.
    if (state != HotkeyRegistration::Pending || registration == HotkeyRegistration::Pending)
        return;
    state = registration;
    emit registration_changed(key, registration);
    // Said once both keys are settled, every taken key in one text: two notices in a row would
    // leave only the second on the pet.
    if (m_screenshot == HotkeyRegistration::Pending || m_toggle_pet == HotkeyRegistration::Pending)
        return;
    QStringList taken;
    for (HotkeyKey each : {HotkeyKey::Screenshot, HotkeyKey::TogglePet})
        if (this->registration(each) == HotkeyRegistration::Taken)
            taken << taken_message(each);
    if (!taken.isEmpty())
        emit keys_taken(taken.join(QLatin1Char(' ')));
}

void GlobalHotkeys::on_pressed(HotkeyKey key) {
    // A press can only mean something for a key we hold.
    if (registration(key) != HotkeyRegistration::Registered)
        return;
    if (key == HotkeyKey::Screenshot)
        emit screenshot_requested();
    else
        emit toggle_pet_requested();
}

} // namespace lintor

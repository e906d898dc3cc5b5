// The global keys as the running program uses them: Alt+H shows and hides the pet, a key held by
// another program is said once on the pet, and the shutdown waits for the keys' worker.
#include "app/application_controller.h"
#include "app/lifecycle.h"
#include "controller_probe.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "screenshot/global_hotkeys.h"
#include "screenshot/hotkey_backend.h"

#include "fake_keyring.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <mutex>

using namespace lintor;
using lintor::test::FakeKeyring;

namespace {

// Keys as a desktop where another program holds Alt+S: the test presses them by hand.
class ScriptedHotkeys final : public HotkeyBackend {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
        Events events;
    };
    explicit ScriptedHotkeys(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    void run(const Events &events) override {
        std::unique_lock lock(m_shared->mutex);
        m_shared->events = events;
        events.registered(HotkeyKey::Screenshot, HotkeyRegistration::Taken);
        events.registered(HotkeyKey::TogglePet, HotkeyRegistration::Registered);
        m_shared->changed.wait(lock, [this] { return m_shared->stopped; });
    }
    void stop() override {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
        m_shared->changed.notify_all();
    }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace

class TestControllerHotkeys : public QObject {
    Q_OBJECT

    QTemporaryDir m_client_dir;
    std::shared_ptr<ScriptedHotkeys::Shared> m_keys = std::make_shared<ScriptedHotkeys::Shared>();
    std::unique_ptr<ApplicationController> m_controller;

    void press(HotkeyKey key) {
        std::lock_guard lock(m_keys->mutex);
        QVERIFY(m_keys->events.pressed);
        m_keys->events.pressed(key);
    }

private slots:
    void initTestCase() {
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-hotkeys"));
        qputenv("LINTOR_DATA_DIR", m_client_dir.path().toUtf8());
        // Nothing listens there: the guest's start-up requests fail at once, on loopback.
        qputenv("LINTOR_API_URL", QByteArray("http://127.0.0.1:9"));
        ApplicationController::Options options;
        auto keyring = FakeKeyring::state();
        options.keyring = [keyring] {
            return std::make_unique<FakeKeyring>(keyring);
        };
        options.hotkeys = [keys = m_keys] {
            return std::make_unique<ScriptedHotkeys>(keys);
        };
        m_controller = std::make_unique<ApplicationController>(qApp, options);
        QSignalSpy availability(m_controller.get(), &ApplicationController::hide_hotkey_availability_changed);
        QTRY_VERIFY(test::ControllerProbe(m_controller).hotkeys()->toggle_pet_registered());
        QTRY_COMPARE(availability.count(), 1);
        QCOMPARE(availability.first().first().toBool(), true);
    }

    // The message for the key another program holds, on the pet; the other key still works.
    void taken_key_is_said_on_the_pet() {
        QTRY_COMPARE(test::PetProbe(test::ControllerProbe(m_controller).pet()).notice(),
                     QStringLiteral("Alt+S 已被其他程序占用"));
        QCOMPARE(test::ControllerProbe(m_controller).hotkeys()->registration(HotkeyKey::Screenshot),
                 HotkeyRegistration::Taken);
    }

    void alt_h_toggles_the_pet() {
        PetWindow *pet = test::ControllerProbe(m_controller).pet();
        QVERIFY(pet->isVisible());
        press(HotkeyKey::TogglePet);
        QTRY_VERIFY(!pet->isVisible());
        press(HotkeyKey::TogglePet);
        QTRY_VERIFY(pet->isVisible());
        // The taken key never acts, even if its backend reported a press.
        press(HotkeyKey::Screenshot);
        QTest::qWait(50);
        QVERIFY(pet->isVisible());
    }

    // Quitting releases the keys and waits for their worker before the program ends.
    void shutdown_stops_the_keys() {
        QThread *worker = test::ControllerProbe(m_controller).hotkeys()->worker();
        QVERIFY(worker && worker->isRunning());
        bool ready = false;
        test::ControllerProbe(m_controller).lifecycle()->shutdown([&ready] { ready = true; });
        QTRY_VERIFY(ready);
        QVERIFY(worker->isFinished());
        m_controller.reset();
    }
};

QTEST_MAIN(TestControllerHotkeys)
#include "tst_controller_hotkeys.moc"

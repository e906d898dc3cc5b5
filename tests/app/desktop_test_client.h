#pragma once

// One controller with its own data folder, for the desktop tests; the tray and the notices it
// makes talk to the fake services of fake_desktop_services.h on the test's session bus.
#include "app/application_controller.h"
#include "app/application_identity.h"
#include "app/desktop.h"
#include "common/account_state.h"
#include "common/constants.h"
#include "controller_probe.h"
#include "desktop_requirement.h"
#include "fake_keyring.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "private_display.h"
#include "private_session_bus.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

namespace lintor::test {

struct DesktopClient {
    QTemporaryDir dir;
    QTemporaryDir places;
    std::unique_ptr<ApplicationController> controller;
    QStringList opened;
    QList<QWidget *> alerted;

    void start(const QString &api_url) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", api_url.toUtf8());
        ApplicationController::Options options;
        options.pet_places_dir = places.path();
        auto keyring = std::make_shared<FakeKeyring::State>();
        options.keyring = [keyring] {
            return std::make_unique<FakeKeyring>(keyring);
        };
        controller = std::make_unique<ApplicationController>(qApp, options);
        test::ControllerProbe(controller).desktop()->open_url = [this](const QString &url) {
            opened << url;
        };
        test::ControllerProbe(controller).desktop()->alert_window = [this](QWidget *window) {
            alerted << window;
        };
    }
    PetWindow *pet() const { return test::ControllerProbe(controller).pet(); }
    Desktop *desktop() const { return test::ControllerProbe(controller).desktop(); }
    QString state() const { return account_state_text(test::PetProbe(pet()).account_state()); }
};

// The X server and session bus the test's main made for it (LINTOR_DESKTOP_TEST_MAIN).
struct DesktopWorld {
    const PrivateDisplay *display = nullptr;
    const PrivateSessionBus *bus = nullptr;
};
inline DesktopWorld &desktop_world() {
    static DesktopWorld world;
    return world;
}

// What this machine lacks for the desktop tests, or nothing.
inline QString missing_desktop() {
    const DesktopWorld &world = desktop_world();
    if (!world.display || !world.bus)
        return QStringLiteral("the test was not started by LINTOR_DESKTOP_TEST_MAIN");
    if (!world.display->ok())
        return world.display->why();
    if (!world.bus->ok())
        return world.bus->why();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("Qt does not run on the xcb platform");
    return {};
}

// Runs `Test` in a desktop of its own, made before the application reads DISPLAY and the bus
// address: an X server with no window manager (the tray needs a platform theme that makes tray
// icons, which the offscreen platform has not), so no other test's window takes the focus or a
// tray selection from it, and a session bus on which nothing can be activated, so each test
// starts the desktop services it means to exist.
#define LINTOR_DESKTOP_TEST_MAIN(Test)                                                                       \
    int main(int argc, char **argv) {                                                                        \
        lintor::test::PrivateSessionBus bus;                                                                 \
        lintor::test::PrivateDisplay display(lintor::test::PrivateDisplay::Options{"1920x1080x24", false});  \
        lintor::test::desktop_world() = {&display, &bus};                                                    \
        if (display.ok()) {                                                                                  \
            qputenv("DISPLAY", display.name());                                                              \
            qputenv("QT_QPA_PLATFORM", "xcb");                                                               \
            qunsetenv("WAYLAND_DISPLAY");                                                                    \
        }                                                                                                    \
        QApplication app(argc, argv);                                                                        \
        lintor::apply_application_identity(app); /* as the program names itself */                           \
        Test test;                                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

} // namespace lintor::test

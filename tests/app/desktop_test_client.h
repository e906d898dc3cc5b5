#pragma once

// One controller with its own data folder, for the desktop tests; the tray and the notices it
// makes talk to the fake services of fake_desktop_services.h on the test's session bus.
#include "app/application_controller.h"
#include "app/desktop.h"
#include "common/account_state.h"
#include "common/constants.h"
#include "desktop_requirement.h"
#include "fake_keyring.h"
#include "pet/pet_profile.h"
#include "pet/pet_window.h"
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
        controller->desktop()->open_url = [this](const QString &url) {
            opened << url;
        };
        controller->desktop()->alert_window = [this](QWidget *window) {
            alerted << window;
        };
    }
    PetWindow *pet() const { return controller->pet(); }
    Desktop *desktop() const { return controller->desktop(); }
    QString state() const { return account_state_text(pet()->profile().account_state()); }
};

// What this machine lacks for the desktop tests, or nothing: an X server (scripts/test runs them
// under Xvfb) and the test's own session bus.
inline QString missing_desktop() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("an X server (run under xvfb-run, as scripts/test does)");
    const PrivateSessionBus *bus = PrivateSessionBus::current();
    if (!bus)
        return QStringLiteral("a session bus of the test's own");
    if (!bus->ok())
        return bus->why();
    return {};
}

// Runs `Test` on the X server when there is one (the tray needs a platform theme that makes tray
// icons, which the offscreen platform has not), else offscreen, where the tests report the desktop
// as missing. The session bus is the test's own, made before the application reads its address:
// no service on the machine can be activated onto it, each test starts the ones it means to.
#define LINTOR_DESKTOP_TEST_MAIN(Test)                                                                       \
    int main(int argc, char **argv) {                                                                        \
        lintor::test::PrivateSessionBus bus;                                                                 \
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))                                                         \
            qputenv("QT_QPA_PLATFORM", "xcb");                                                               \
        QApplication app(argc, argv);                                                                        \
        app.setApplicationName(APP_NAME); /* as the program names itself */                                  \
        app.setApplicationDisplayName(DISPLAY_NAME);                                                         \
        Test test;                                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

} // namespace lintor::test

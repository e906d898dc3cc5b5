// The status editor opened from the pet's menu of a signed-in controller against the real local
// server: a custom status saved and made current reaches the partner's pet through the server's
// frames, and logging out invalidates the editor.
#include "app/application_controller.h"
#include "app/desktop.h"
#include "app/session.h"
#include "app/state_animation_settings.h"
#include "controller_probe.h"
#include "pet/pet_profile.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "server/server.h"
#include "status/state_animation_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lintor;

namespace {

constexpr int WAIT_MS = 15000;

// One running copy of the program with folders of its own, so two can live side by side in this
// process. The controller is declared last and thus destroyed first, while its folders still
// exist.
struct Client {
    QTemporaryDir dir;
    QTemporaryDir places;
    std::unique_ptr<ApplicationController> controller;

    // The environment belongs to the whole process, so a second client's start replaces the first
    // one's values. They are set right before the controller is built for that reason. Opening an
    // address is replaced by doing nothing, which keeps a browser from appearing.
    void start(const QString &api_url) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", api_url.toUtf8());
        ApplicationController::Options options;
        options.pet_places_dir = places.path();
        controller = std::make_unique<ApplicationController>(qApp, options);
        test::ControllerProbe(controller).desktop()->open_url = [](const QString &) {
        };
    }
    PetWindow *pet() const { return test::ControllerProbe(controller).pet(); }
    // Asks the controller each time, because the dialog after a logout is another object than the
    // one before.
    StateAnimationDialog *dialog() const {
        return test::ControllerProbe(controller).state_animations()->dialog();
    }
};

} // namespace

class TestStateAnimationSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_server_dir;
    // Declared after its folder, so the server is destroyed before the folder is removed.
    server::Server m_server;

private slots:
    void initTestCase() {
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-state-animations"));
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
    }

    void the_partner_follows_a_saved_custom_status() {
        const auto pair = m_server.seed_demo();
        Client brown, white;
        brown.start(m_server.api_url());
        white.start(m_server.api_url());
        brown.controller->handle_activation(pair[0].activation_link);
        white.controller->handle_activation(pair[1].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(brown.pet()).account_state(), AccountState::bound, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(white.pet()).account_state(), AccountState::bound, WAIT_MS);
        // A bound account alone does not show that the server has a connection to it. The
        // partner's checks below depend on frames, so both connections are awaited before anything
        // is saved.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.connection_count(pair[0].id) > 0 && m_server.connection_count(pair[1].id) > 0, WAIT_MS);

        emit brown.pet()->state_animations_requested();
        StateAnimationDialog *dialog = brown.dialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // The dialog is visible before its configuration has come from the server, so the edits
        // wait until it is there and no request is running.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->configuration() && !dialog->running_request(), WAIT_MS);
        dialog->add_custom_status();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("customStatusName"));
        // The text travels in a key event with no real key, which the line edit inserts as typed
        // input. Unlike setText, this also emits textEdited.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("赶稿中"));
        QApplication::sendEvent(name, &typed);
        dialog->choose(QStringLiteral("brown_status_busy"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("saveAndActivateButton")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->running_request(), WAIT_MS);
        const QString key = dialog->current_state();
        QVERIFY2(key.startsWith(QLatin1String("status_custom_")), qPrintable(key));
        // Drops the seven characters of "status_", so "status_custom_x" gives the code "custom_x".
        // Status codes and labels use the short form, while the animation map below is looked up
        // with the full key.
        const QString code = key.mid(7);

        // The user's own pet takes the saved status at once.
        QCOMPARE(test::PetProbe(brown.pet()).profile().own_status_code(), std::optional<QString>(code));
        QCOMPARE(test::ControllerProbe(brown.controller).session()->account()->own.custom_statuses,
                 (StatusLabels{{code, QStringLiteral("赶稿中")}}));
        // The partner's pet follows through the server's frames.
        PetProfile &partner = test::PetProbe(white.pet()).profile();
        // The partner learns of the change later than the sender, so these comparisons wait,
        // whereas those on the user's own pet hold as soon as the request is over.
        QTRY_COMPARE_WITH_TIMEOUT(partner.partner_status_code(), std::optional<QString>(code), WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(partner.partner_state_animations().value(key),
                                  QStringLiteral("brown_status_busy"), WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(
            test::ControllerProbe(white.controller).session()->account()->partner.custom_statuses,
            (StatusLabels{{code, QStringLiteral("赶稿中")}}), WAIT_MS);

        // Opening again keeps the one dialog; logging out closes it for good.
        emit brown.pet()->state_animations_requested();
        QCOMPARE(brown.dialog(), dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->running_request(), WAIT_MS);
        // The old dialog is examined directly after the signal, with no wait between, and its
        // pointer is not used once another dialog is asked for. Logging out must therefore close
        // it before the signal returns.
        emit brown.pet()->logout_requested();
        QVERIFY(!dialog->active());
        QVERIFY(!dialog->isVisible());
        emit brown.pet()->state_animations_requested();
        // A guest's dialog now (the freed one may well share its address).
        QVERIFY(brown.dialog()->active());
        // With no account signed in the editor still opens, but as a guest's.
        QVERIFY(brown.dialog()->guest());
        brown.dialog()->close();
    }
};

QTEST_MAIN(TestStateAnimationSettings)
#include "tst_state_animation_settings.moc"

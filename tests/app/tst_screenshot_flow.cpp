// The screenshot tool as the program starts and ends it: from a menu or the hotkey, as the
// viewer's editor, and every way out, with the pet and the viewer coming back.
#include "app/screenshot_flow.h"
#include "app/settings.h"
#include "common/screenshot_activity.h"
#include "desktop_requirement.h"
#include "fake_portal.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "private_session_bus.h"
#include "screenshot/portal_screenshot.h"
#include "screenshot/screenshot_overlay.h"
#include "screenshot/screenshot_toolbar.h"
#include "store/local_store.h"
#include "widgets/kezu_context_menu.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace lintor;

namespace {

// A plain 640x400 desktop at the origin, one picture pixel for each desktop pixel, so sizes
// expected from a drag can be worked out from the pointer positions alone.
DesktopPicture small_desktop() {
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(0x6C, 0x8E, 0xBF));
    return {QRect(0, 0, 640, 400), picture};
}

// One popup layer is enough: the tests tell "popups kept" from "popups left out" by whether the
// capture hook is given a list of one or an empty list.
PopupLayer menu_layer() {
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    return {QRect(10, 10, 40, 20), picture};
}

} // namespace

namespace {
// Points at the bus on main's stack, which outlives the test run; it is set before the
// QApplication exists.
lintor::test::PrivateSessionBus *g_bus = nullptr;
}

// Drives a real ScreenshotFlow with a real pet and overlay, but replaces the screen grab with
// hooks that count their calls and hand back prepared pictures. The store, settings, pet, viewer
// and flow are built anew for each test function and each data row; the directory and the activity
// flag are shared by the whole run.
class TestScreenshotFlow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LocalStore> m_store;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<PetWindow> m_pet;
    std::unique_ptr<QWidget> m_viewer;
    // Not rebuilt by init(), so a flow that left it active would carry that over into the next
    // test.
    ScreenshotActivity m_activity;
    std::unique_ptr<ScreenshotFlow> m_flow;
    // The hooks read these switches when the flow calls them, not when they are installed, so a
    // test can change the answer while the tool is open.
    bool m_partner = true;
    bool m_capture_fails = false;
    int m_captures = 0;
    int m_takes = 0;
    QList<PopupLayer> m_popups_given;

    // Drags out a selection the way a user would. A QVERIFY that fails in here returns only from
    // this helper; the calling test is marked failed but runs on.
    void select_and_lock(ScreenshotOverlay *overlay) {
        const auto send = [overlay](QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(point), QPointF(overlay->mapToGlobal(point)), Qt::LeftButton,
                              buttons, Qt::NoModifier);
            QApplication::sendEvent(overlay, &event);
        };
        // From (20,20) to (200,150) with both corners included: 200 - 20 + 1 = 181 wide and 150 -
        // 20 + 1 = 131 high, the size the send test expects.
        send(QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(200, 150), Qt::LeftButton);
        // The buttons argument is the state after the event, so a release of the only button held
        // passes none.
        send(QEvent::MouseButtonRelease, QPoint(200, 150), Qt::NoButton);
        QVERIFY(overlay->selection_locked());
    }

private slots:
    // The fake portal's name is the test's alone only on a bus of its own.
    void initTestCase() {
        if (!g_bus->ok())
            LINTOR_REQUIRE_DESKTOP(g_bus->why());
    }

    // Built in order of dependence: the settings need the store, and the flow needs the pet, the
    // settings and the activity.
    void init() {
        // The same file name in the shared directory each time, so a test should not count on
        // starting from an empty store.
        m_store = std::make_unique<LocalStore>(m_dir.filePath(QStringLiteral("client.db")));
        m_settings = std::make_unique<Settings>(*m_store);
        m_pet = std::make_unique<PetWindow>();
        m_pet->show();
        m_viewer = std::make_unique<QWidget>();
        m_partner = true;
        m_capture_fails = false;
        m_captures = 0;
        m_takes = 0;
        ScreenshotFlow::Hooks hooks;
        hooks.has_partner = [this] {
            return m_partner;
        };
        // Counts the takes separately from what capture receives, because a start from the menu
        // takes the popups and then leaves them out.
        hooks.take_recent_popups = [this] {
            ++m_takes;
            return QList<PopupLayer>{menu_layer()};
        };
        // An empty DesktopPicture stands for a grab that failed.
        hooks.capture = [this](const QList<PopupLayer> &popups) {
            ++m_captures;
            m_popups_given = popups;
            return m_capture_fails ? DesktopPicture{} : small_desktop();
        };
        // No pause before the grab. A start still returns before the overlay exists, so the tests
        // wait for it with QTRY_VERIFY.
        hooks.settle_ms = 0;
        m_flow = std::make_unique<ScreenshotFlow>(*m_pet, *m_settings, m_activity, std::move(hooks));
        m_flow->set_image_viewer(m_viewer.get());
    }

    // The reverse of init(): the flow goes first because it works on the pet, viewer and settings,
    // and the store goes last because the settings use it.
    void cleanup() {
        m_flow.reset();
        m_viewer.reset();
        m_pet.reset();
        m_settings.reset();
        m_store.reset();
    }

    void menu_start_closes_menus_and_leaves_out_recent_popups() {
        KezuContextMenu menu;
        menu.addAction(QStringLiteral("截图"));
        // popup() returns at once, where exec() would block the test until the menu closed.
        menu.popup(QPoint(10, 10));
        QVERIFY(menu.isVisible());
        m_flow->start_screenshot_from_menu();
        QVERIFY(m_activity.active());
        QVERIFY(!menu.isVisible());
        QVERIFY(!m_flow->overlay()); // not before the menus have left the screen
        QTRY_VERIFY(m_flow->overlay());
        QCOMPARE(m_takes, 1); // the keeper is emptied all the same
        // The hook had one layer to offer; a start from the menu must not paint the menu just used
        // into the picture.
        QVERIFY(m_popups_given.isEmpty());
        QVERIFY(m_flow->overlay()->isVisible());
        QVERIFY(m_pet->isVisible());
    }

    void hotkey_start_keeps_recent_popups_and_ignores_a_second_start() {
        m_flow->start_screenshot(true);
        // Arrives while the first start is still waiting to grab; the start from the menu further
        // down arrives with the overlay already open. Neither may grab again.
        m_flow->start_screenshot(true);
        QTRY_VERIFY(m_flow->overlay());
        m_flow->start_screenshot_from_menu();
        // Gives a wrongly accepted start time to reach the capture hook; checked at once, the
        // count would be 1 either way.
        QTest::qWait(20);
        QCOMPARE(m_captures, 1);
        QCOMPARE(m_popups_given.size(), 1);
    }

    void nothing_captured_opens_nothing() {
        m_capture_fails = true;
        m_flow->start_screenshot(true);
        // With no overlay to wait for, the call to the capture hook is the sign that the start has
        // run its course.
        QTRY_COMPARE(m_captures, 1);
        QVERIFY(!m_flow->overlay());
        QVERIFY(!m_flow->busy());
        QCOMPARE(m_activity.active(), false);
        QVERIFY(m_pet->isVisible());
    }

    void every_ending_closes_the_tool_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("notice");
        QTest::newRow("escape") << "escape"
                                << "";
        QTest::newRow("copy") << "copy"
                              << "收好啦，截图已复制";
        QTest::newRow("send") << "send"
                              << "正在把截图递给 TA…";
        QTest::newRow("deleted from outside") << "delete"
                                              << "";
    }

    void every_ending_closes_the_tool() {
        QFETCH(QString, ending);
        QFETCH(QString, notice);
        QSignalSpy sent(m_flow.get(), &ScreenshotFlow::picture_send_requested);
        m_flow->start_screenshot(true);
        QTRY_VERIFY(m_flow->overlay());
        // Becomes null when the overlay is destroyed, by the flow or by the test itself, so it can
        // be asked about afterwards without touching a dead object.
        QPointer<ScreenshotOverlay> overlay = m_flow->overlay();
        select_and_lock(overlay);
        if (ending == QLatin1String("escape"))
            QTest::keyClick(overlay, Qt::Key_Escape);
        else if (ending == QLatin1String("copy"))
            overlay->copy_selection();
        else if (ending == QLatin1String("send"))
            overlay->toolbar()->send_button()->click();
        else
            delete overlay.data();
        // The flow must let go of the overlay immediately, while the object itself may live until
        // the event loop runs; hence a plain check here and a waiting one next.
        QVERIFY(!m_flow->overlay());
        QTRY_VERIFY(!overlay);
        QCOMPARE(m_activity.active(), false);
        QCOMPARE(sent.count(), ending == QLatin1String("send") ? 1 : 0);
        if (!sent.isEmpty())
            QCOMPARE(sent.first().first().value<QImage>().size(), QSize(181, 131));
        // An empty notice in the data row means the notice is not checked, not that the pet must
        // stay silent.
        if (!notice.isEmpty())
            QCOMPARE(test::PetProbe(*m_pet).notice(), notice);
        QVERIFY(m_pet->isVisible());
        // The next start opens a new one.
        m_flow->start_screenshot(true);
        QTRY_VERIFY(m_flow->overlay());
    }

    void send_without_partner_keeps_the_tool_open() {
        m_partner = false;
        QSignalSpy sent(m_flow.get(), &ScreenshotFlow::picture_send_requested);
        m_flow->start_screenshot(true);
        QTRY_VERIFY(m_flow->overlay());
        ScreenshotOverlay *overlay = m_flow->overlay();
        select_and_lock(overlay);
        // Called directly rather than through the toolbar button, so the refusal is tested even if
        // the button would not react.
        overlay->send_selection();
        QCOMPARE(sent.count(), 0);
        QCOMPARE(m_flow->overlay(), overlay);
        QVERIFY(overlay->isVisible());
        // The partner left while the tool was open: the receiver refuses and the tool stays.
        m_partner = true;
        // Tells the overlay that sending is allowed, then takes the partner away behind its back.
        // The overlay's own state no longer stops the send, so the refusal has to come from the
        // has_partner hook.
        overlay->set_delivery_allowed(true);
        m_partner = false;
        overlay->send_selection();
        QCOMPARE(sent.count(), 0);
        QVERIFY(overlay->isVisible());
        // The refusal must also correct the button, which had been told that delivery was allowed.
        QCOMPARE(overlay->toolbar()->send_button()->toolTip(), QStringLiteral("配对后可发送给 TA"));
    }

    void edit_hides_pet_and_viewer_and_brings_them_back_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("copy") << "copy";
        QTest::newRow("send") << "send";
        QTest::newRow("deleted from outside") << "delete";
    }

    void edit_hides_pet_and_viewer_and_brings_them_back() {
        QFETCH(QString, ending);
        // The viewer starts hidden in init(); it has to be showing before the edit for its return
        // to prove anything.
        m_viewer->show();
        QPixmap picture(300, 200);
        picture.fill(Qt::darkCyan);
        // A null picture must open nothing, and must not block the real edit that follows.
        m_flow->start_image_edit(QPixmap());
        QVERIFY(!m_flow->overlay());
        m_flow->start_image_edit(picture);
        // No waiting here: an edit already has its picture and opens the overlay within the call,
        // unlike a start that grabs the screen.
        QPointer<ScreenshotOverlay> overlay = m_flow->overlay();
        QVERIFY(overlay);
        QVERIFY(overlay->edit_mode());
        QVERIFY(!m_pet->isVisible());
        QVERIFY(!m_viewer->isVisible());
        QCOMPARE(m_captures, 0); // an edit grabs nothing
        // Copy and send work without select_and_lock(), so in edit mode no selection has to be
        // dragged first.
        if (ending == QLatin1String("cancel"))
            overlay->cancel();
        else if (ending == QLatin1String("copy"))
            overlay->copy_selection();
        else if (ending == QLatin1String("send"))
            overlay->send_selection();
        else
            delete overlay.data();
        QVERIFY(!m_flow->overlay());
        QVERIFY(m_pet->isVisible());
        QVERIFY(m_viewer->isVisible());
        if (ending == QLatin1String("send"))
            QCOMPARE(test::PetProbe(*m_pet).notice(), QStringLiteral("正在把截图递给 TA…"));
        // The wording differs from a copied screenshot: 图片 for an edited picture, 截图 for a grab of
        // the screen.
        if (ending == QLatin1String("copy"))
            QCOMPARE(test::PetProbe(*m_pet).notice(), QStringLiteral("收好啦，图片已复制"));
    }

    void the_save_folder_is_remembered() {
        QTemporaryDir folder;
        m_flow->start_screenshot(true);
        QTRY_VERIFY(m_flow->overlay());
        select_and_lock(m_flow->overlay());
        m_flow->overlay()->save_to(folder.filePath(QStringLiteral("a")));
        // The folder is remembered, not the file "a" inside it. The check waits, so the save may
        // finish after save_to() has returned.
        QTRY_COMPARE(m_settings->screenshot_save_directory(), QFileInfo(folder.path()).absoluteFilePath());
        QCOMPARE(test::PetProbe(*m_pet).notice(), QStringLiteral("截图已保存"));
    }

    // The portal answers later: the flow stays busy until then (a second Alt+S starts nothing),
    // and then opens the tool, ends quietly or says why.
    void a_capture_that_answers_later_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("notice");
        QTest::newRow("a picture") << "picture" << true << QString();
        QTest::newRow("cancelled") << "cancelled" << false << QString();
        QTest::newRow("refused") << "refused" << false << QStringLiteral("无法截取屏幕：系统拒绝了截图");
    }
    void a_capture_that_answers_later() {
        QFETCH(QString, answer);
        QFETCH(bool, opens);
        QFETCH(QString, notice);
        // Keeps the flow's callback so that the test decides when the capture answers, and can
        // answer twice.
        std::function<void(CaptureResult)> held;
        int calls = 0;
        ScreenshotFlow::Hooks hooks;
        hooks.settle_ms = 0;
        hooks.capture_later = [&](const QList<PopupLayer> &, std::function<void(CaptureResult)> later) {
            ++calls;
            held = std::move(later);
        };
        // The new flow is constructed before the assignment destroys the one from init(), so for a
        // moment both exist on the same pet and activity.
        m_flow = std::make_unique<ScreenshotFlow>(*m_pet, *m_settings, m_activity, std::move(hooks));
        // Two of the rows expect an empty notice, so nothing said earlier may remain.
        test::PetProbe(*m_pet).clear_notice();
        m_flow->start_screenshot(true);
        // Until the hook has run, held is an empty function and calling it would throw.
        QTRY_COMPARE(calls, 1);
        m_flow->start_screenshot(true);
        m_flow->start_screenshot_from_menu();
        QTest::qWait(20);
        QCOMPARE(calls, 1);
        QVERIFY(m_flow->busy());
        QVERIFY(m_activity.active());
        QVERIFY(!m_flow->overlay());

        // The three shapes of an answer: a picture without a message opens the tool, neither of
        // them is a quiet cancel, and a message without a picture is shown on the pet word for
        // word.
        if (answer == QLatin1String("picture"))
            held({small_desktop(), {}});
        else if (answer == QLatin1String("cancelled"))
            held({});
        else
            held({{}, notice});
        // One flag serves three checks: overlay, busy and activity must agree, either all on with
        // the tool open or all off.
        QCOMPARE(bool(m_flow->overlay()), opens);
        QCOMPARE(m_flow->busy(), opens);
        QCOMPARE(m_activity.active(), opens);
        QCOMPARE(test::PetProbe(*m_pet).notice(), notice);
        held({small_desktop(), {}}); // a repeated answer changes nothing
        QCOMPARE(bool(m_flow->overlay()), opens);
        if (!opens) {
            m_flow->start_screenshot(true); // and the next Alt+S asks again
            QTRY_COMPARE(calls, 2);
        }
    }

    // The program's portal path end to end: the fake portal on the test's bus writes a picture,
    // and the overlay freezes exactly that.
    void the_portal_picture_opens_the_overlay() {
        test::FakePortal fake;
        QVERIFY(fake.ok());
        // The picture gets the size of the primary screen, and the overlay is later expected to
        // cover exactly that, which supposes a desktop of one screen.
        const QRect desktop = QGuiApplication::primaryScreen()->geometry();
        QImage written(desktop.size(), QImage::Format_RGB32);
        written.fill(QColor(0xD2, 0x69, 0x1E));
        const QString file = m_dir.filePath(QStringLiteral("portal.png"));
        // PNG is lossless, so the colour can be compared exactly after the trip through the file.
        QVERIFY(written.save(file, "PNG"));
        // The reply carries a file URI and no pixels, so the picture has to be loaded from disk on
        // the way to the overlay.
        fake.answer = {
            test::FakePortal::Reply::predicted, 0, {{"uri", QUrl::fromLocalFile(file).toString()}}};
        PortalScreenshot portal(QDBusConnection::sessionBus());
        ScreenshotFlow::Hooks hooks;
        hooks.settle_ms = 0;
        hooks.capture_later = [&portal](const QList<PopupLayer> &popups,
                                        std::function<void(CaptureResult)> answer) {
            portal.capture(popups, std::move(answer));
        };
        m_flow = std::make_unique<ScreenshotFlow>(*m_pet, *m_settings, m_activity, std::move(hooks));
        m_flow->start_screenshot(true);
        // Longer than the default wait, since the request crosses D-Bus and a file is read before
        // the overlay can open.
        QTRY_VERIFY_WITH_TIMEOUT(m_flow->overlay(), 15000);
        QCOMPARE(fake.calls, 1);
        QCOMPARE(m_flow->overlay()->virtual_geometry(), desktop);
        select_and_lock(m_flow->overlay());
        const QImage selected = m_flow->overlay()->selected_picture();
        QVERIFY(!selected.isNull());
        // This fill differs from the one in small_desktop(), so a match shows that the pixels came
        // from the portal's file.
        QCOMPARE(selected.pixelColor(selected.width() / 2, selected.height() / 2), QColor(0xD2, 0x69, 0x1E));
        m_flow.reset(); // before the portal it captured through
    }
};

int main(int argc, char **argv) {
    // Declared before the QApplication so that Qt finds this bus when it connects, and destroyed
    // after it.
    lintor::test::PrivateSessionBus bus;
    g_bus = &bus;
    QApplication app(argc, argv);
    TestScreenshotFlow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screenshot_flow.moc"

// The screenshot tool as a new user meets it, on a desktop of the test's own (Xvfb with openbox)
// that holds two windows of another program: Alt+S pressed through XTest reaches the real global
// keys of the running program, a click selects exactly the window manager's frame, a dragged edge
// snaps to the other window, the tools draw, undo and redo, and "发送给 TA" delivers the picture
// through the attachments path (the in-process server's object store) to the partner's pet.
//
// With LINTOR_SCREENSHOT_RENDER_DIR set, the overlay of each phase is written there as a PNG.
#include "app/application_controller.h"
#include "app/attachment_transfers.h"
#include "app/desktop.h"
#include "app/lifecycle.h"
#include "app/picture_messages.h"
#include "app/screenshot_flow.h"
#include "app/session.h"
#include "controller_probe.h"
#include "pet/image_preview.h"
#include "pet/pet_window.h"
#include "pet_probe.h"
#include "screenshot/global_hotkeys.h"
#include "screenshot/screenshot_overlay.h"
#include "screenshot/screenshot_toolbar.h"
#include "screenshot/x11_window_snapshot.h"
#include "server/server.h"
#include "store/local_store.h"
#include "widgets/kezu_context_menu.h"

#include "desktop_requirement.h"
#include "fake_keyring.h"
#include "private_display.h"
#include "private_session_bus.h"
#include "x11_test_client.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <unistd.h>

using namespace lintor;
using namespace lintor::test;

namespace {

constexpr uint32_t OTHER_PID = 4343;

// What a snapshot listed, topmost first, for a failure to say.
QString describe(const X11WindowSnapshot &snapshot, xcb_window_t wanted, const QRect &frame) {
    QString text = QStringLiteral("window 0x%1 framed %2,%3 %4x%5; the snapshot, topmost first:")
                       .arg(wanted, 0, 16)
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(frame.width())
                       .arg(frame.height());
    for (const X11WindowSnapshot::Window &window : snapshot.windows())
        text += QStringLiteral(" 0x%1 %2,%3 %4x%5;")
                    .arg(window.id, 0, 16)
                    .arg(window.frame.x())
                    .arg(window.frame.y())
                    .arg(window.frame.width())
                    .arg(window.frame.height());
    return text;
}

QRect rect_of(const xcb_rectangle_t &r) {
    return QRect(r.x, r.y, r.width, r.height);
}

// Made before the QApplication, which connects to the display it finds in DISPLAY and to the
// bus in DBUS_SESSION_BUS_ADDRESS. The bus is the test's own, with nothing to activate on it: a
// keyring's password prompt, opened on this display, would stand over the windows it snaps to.
PrivateDisplay *g_display = nullptr;
PrivateSessionBus *g_bus = nullptr;

struct Client {
    QTemporaryDir dir;
    std::unique_ptr<ApplicationController> controller;

    void start(const QString &api_url, bool global_hotkeys) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", api_url.toUtf8());
        ApplicationController::Options options;
        options.global_hotkeys = global_hotkeys;
        auto keyring = std::make_shared<FakeKeyring::State>();
        options.keyring = [keyring] {
            return std::make_unique<FakeKeyring>(keyring);
        };
        controller = std::make_unique<ApplicationController>(qApp, options);
        test::ControllerProbe(controller).desktop()->open_url = [](const QString &) {
        };
    }
    PetWindow *pet() const { return test::ControllerProbe(controller).pet(); }
    QString state() const { return account_state_text(test::PetProbe(pet()).account_state()); }
};

void render(QWidget *overlay, const QString &name) {
    const QString dir = qEnvironmentVariable("LINTOR_SCREENSHOT_RENDER_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    overlay->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Pointer events straight to the overlay, in its coordinates (here the desktop's too).
void send_mouse(QWidget *widget, QEvent::Type type, const QPoint &point, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void hover(QWidget *widget, const QPoint &point) {
    send_mouse(widget, QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
}

void click(QWidget *widget, const QPoint &point) {
    hover(widget, point);
    send_mouse(widget, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    send_mouse(widget, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
}

void drag(QWidget *widget, const QPoint &from, const QPoint &to, int steps = 4) {
    hover(widget, from);
    send_mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        send_mouse(widget, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
    send_mouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

} // namespace

class TestScreenshotEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_server_dir;
    server::Server m_server;
    Client m_brown;
    Client m_white;
    std::unique_ptr<X11TestClient> m_other;
    QRect m_lower;
    QRect m_upper;

private slots:
    void initTestCase() {
        if (!g_display->ok())
            LINTOR_REQUIRE_DESKTOP(g_display->why());
        if (!g_bus->ok())
            LINTOR_REQUIRE_DESKTOP(g_bus->why());
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-screenshot-e2e"));
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
        // The picture travels to the server's own object store, trusted through its private CA.
        qputenv("LINTOR_CA_BUNDLE", m_server.ca_certificate_path().toUtf8());
        qputenv("LINTOR_ATTACHMENT_HOST",
                QStringLiteral("127.0.0.1:%1").arg(m_server.object_port()).toUtf8());
        const auto pair = m_server.seed_demo();
        m_brown.start(m_server.api_url(), true);
        m_white.start(m_server.api_url(), false);
        m_brown.controller->handle_activation(pair[0].activation_link);
        m_white.controller->handle_activation(pair[1].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(m_brown.state(), QStringLiteral("bound"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(m_white.state(), QStringLiteral("bound"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.connection_count(pair[0].id) > 0 && m_server.connection_count(pair[1].id) > 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            test::ControllerProbe(m_brown.controller).hotkeys()->registration(HotkeyKey::Screenshot) ==
                HotkeyRegistration::Registered,
            10000);

        m_other = std::make_unique<X11TestClient>(g_display->name());
        QVERIFY(m_other->ok());
        // Where Qt believes the pets stand is where the window manager put them: popups and pets
        // laid over the picture land where they were seen.
        for (const Client *client : {&m_brown, &m_white}) {
            PetWindow *pet = client->pet();
            QTRY_COMPARE_WITH_TIMEOUT(rect_of(m_other->frame_of(xcb_window_t(pet->winId()))),
                                      pet->frameGeometry(), 5000);
        }

        // Two windows of another program, side by side, with room between them for an edge.
        const xcb_window_t lower = m_other->create_window(60, 90, 420, 300, OTHER_PID);
        const xcb_window_t upper = m_other->create_window(560, 140, 380, 260, OTHER_PID + 1);
        m_other->map(lower);
        m_other->map(upper);
        X11WindowSnapshot::Options snapshot_options;
        snapshot_options.display = g_display->name();
        snapshot_options.own_pid = getpid();
        // Managed and decorated (openbox lists a window before it has drawn its frame).
        QTRY_VERIFY_WITH_TIMEOUT((m_lower = rect_of(m_other->frame_of(lower)),
                                  m_upper = rect_of(m_other->frame_of(upper)),
                                  m_lower.height() > 300 && m_upper.height() > 260 &&
                                      X11WindowSnapshot::take(snapshot_options).windows().size() == 2),
                                 10000);
    }

    // A failed step leaves no tool open for the next.
    void cleanup() {
        if (ScreenshotOverlay *overlay = test::ControllerProbe(m_brown.controller).screenshots()->overlay())
            overlay->cancel();
        QTRY_VERIFY(!test::ControllerProbe(m_brown.controller).screenshots()->busy());
    }

    void cleanupTestCase() {
        m_white.controller.reset();
        m_brown.controller.reset();
    }

    void alt_s_to_the_partners_pet() {
        ScreenshotFlow *flow = test::ControllerProbe(m_brown.controller).screenshots();
        QVERIFY(!flow->overlay());
        m_other->press(XK_Alt_L);
        m_other->tap(XK_s);
        m_other->release(XK_Alt_L);
        QTRY_VERIFY_WITH_TIMEOUT(flow->overlay() && flow->overlay()->isVisible(), 10000);
        ScreenshotOverlay *overlay = flow->overlay();
        QCOMPARE(overlay->virtual_geometry(), QRect(0, 0, 1280, 800));
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        // Over the whole desktop where the window manager has it, not only where Qt asked.
        QTRY_COMPARE_WITH_TIMEOUT(rect_of(m_other->frame_of(xcb_window_t(overlay->winId()))),
                                  QRect(0, 0, 1280, 800), 5000);
        render(overlay, QStringLiteral("1-dimmed"));

        // The window under the pointer lights up as the window manager frames it; a click takes it.
        const QPoint inside = m_lower.center();
        hover(overlay, inside);
        QCOMPARE(overlay->hover_rect(), m_lower);
        render(overlay, QStringLiteral("2-selecting"));
        click(overlay, inside);
        QVERIFY(overlay->selection_locked());
        QCOMPARE(overlay->selection(), m_lower);
        QVERIFY(overlay->toolbar()->isVisible());
        render(overlay, QStringLiteral("3-selected"));
        // The picture was taken before the tool showed: the window's own white, never dimmed.
        const QPoint client_point = m_lower.topLeft() + QPoint(m_lower.width() / 4, m_lower.height() * 3 / 4);
        for (const Client *client : {&m_brown, &m_white})
            QVERIFY(!client->pet()->frameGeometry().contains(client_point));
        QCOMPARE(overlay->selected_picture().pixelColor(client_point - m_lower.topLeft()), QColor(Qt::white));

        // The right edge let go a few pixels short of the other window lands on its left edge.
        const QPoint handle(m_lower.right(), m_lower.center().y());
        drag(overlay, handle, QPoint(m_upper.left() - 5, handle.y()));
        QCOMPARE(overlay->selection().left(), m_lower.left());
        QCOMPARE(overlay->selection().right(), m_upper.left());
        const QRect selection = overlay->selection();

        // Every tool, one stroke each, then the sticker.
        const QPoint origin = selection.topLeft() + QPoint(40, 60);
        struct Stroke {
            ScreenshotTool tool;
            QPoint from;
            QPoint to;
        };
        const QList<Stroke> strokes = {
            {ScreenshotTool::pen, origin, origin + QPoint(120, 40)},
            {ScreenshotTool::arrow, origin + QPoint(0, 80), origin + QPoint(160, 120)},
            {ScreenshotTool::rect, origin + QPoint(200, 0), origin + QPoint(300, 90)},
            {ScreenshotTool::ellipse, origin + QPoint(200, 120), origin + QPoint(300, 190)},
            {ScreenshotTool::mosaic, origin + QPoint(100, -44), origin + QPoint(260, -16)},
        };
        for (const Stroke &stroke : strokes) {
            QTest::mouseClick(overlay->toolbar()->tool_button(stroke.tool), Qt::LeftButton);
            QCOMPARE(overlay->active_tool(), stroke.tool);
            drag(overlay, stroke.from, stroke.to);
            render(overlay, QStringLiteral("4-tool-%1").arg(tool_name(stroke.tool)));
        }
        overlay->add_sticker(QStringLiteral("1088"));
        const int drawn = int(strokes.size()) + 1;
        QCOMPARE(overlay->annotations().annotations().size(), drawn);
        const QImage finished = overlay->selected_picture();
        overlay->undo();
        QCOMPARE(overlay->annotations().annotations().size(), drawn - 1);
        QVERIFY(overlay->selected_picture() != finished);
        overlay->redo();
        QCOMPARE(overlay->annotations().annotations().size(), drawn);
        QCOMPARE(overlay->selected_picture(), finished);
        QCOMPARE(finished.size(), selection.size());
        render(overlay, QStringLiteral("5-finished"));

        // "发送给 TA": the tool closes, the pet says so, and the picture reaches the partner's pet.
        QToolButton *send = overlay->toolbar()->send_button();
        QCOMPARE(send->toolTip(), QStringLiteral("发送给 TA"));
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!flow->overlay());
        QVERIFY(m_brown.pet()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(test::PetProbe(m_white.pet()).picture_shown(), 30000);
        // The pet shows the thumbnail: the sent picture shrunk, its shape kept.
        const QSize shown = test::PetProbe(m_white.pet()).picture_size();
        QVERIFY(shown.width() <= finished.width() && shown.height() <= finished.height());
        // The partner's copy of the picture is the one that was sent, pixel for pixel.
        ApplicationController *white = m_white.controller.get();
        const auto rows = test::ControllerProbe(white).store()->history(
            test::ControllerProbe(white).session()->account()->conversation_key());
        QVERIFY(!rows.isEmpty());
        const QString content = rows.last().value(QStringLiteral("content")).toString();
        // Opening it fetches the sharp picture from the object store.
        test::ControllerProbe(white).pictures()->open_attachment_image(content);
        QTRY_VERIFY_WITH_TIMEOUT(
            !test::ControllerProbe(white).pictures()->cached_image_path(content).isEmpty() &&
                !test::ControllerProbe(white).pictures()->cached_image_path(content).endsWith(
                    QStringLiteral(".thumb.webp")),
            15000);
        const QImage delivered(test::ControllerProbe(white).pictures()->cached_image_path(content));
        QCOMPARE(delivered.convertToFormat(QImage::Format_RGB32),
                 finished.convertToFormat(QImage::Format_RGB32));
        QVERIFY2(qAbs(double(shown.width()) / shown.height() - double(finished.width()) / finished.height()) <
                     0.01,
                 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
    }

    // A window that goes away after the snapshot, and Escape in each phase: the tool closes,
    // nothing reaches the partner, the pet is back on top.
    void faults_end_in_nothing_sent_data() {
        QTest::addColumn<QString>("phase");
        QTest::newRow("dimmed") << "dimmed";
        QTest::newRow("window gone, then selected") << "selected";
        QTest::newRow("drawing") << "drawing";
    }
    void faults_end_in_nothing_sent() {
        QFETCH(QString, phase);
        const int received = received_count();
        // Clear of the chat window and the pet: the program's own windows are picked like any other,
        // so one above it would take the click.
        const xcb_window_t doomed = m_other->create_window(1135, 60, 130, 210, OTHER_PID + 2);
        m_other->map(doomed);
        X11WindowSnapshot::Options snapshot_options;
        snapshot_options.display = g_display->name();
        snapshot_options.own_pid = getpid();
        // Listed by the window manager with its frame drawn, as the tool's snapshot will see it.
        QRect doomed_frame;
        X11WindowSnapshot seen;
        const bool listed = QTest::qWaitFor(
            [&] {
                doomed_frame = rect_of(m_other->frame_of(doomed));
                seen = X11WindowSnapshot::take(snapshot_options);
                const auto found = seen.window_at(doomed_frame.center());
                return doomed_frame.height() > 200 && found && found->frame == doomed_frame;
            },
            10000);
        QVERIFY2(listed, qPrintable(describe(seen, doomed, doomed_frame)));

        ScreenshotFlow *flow = test::ControllerProbe(m_brown.controller).screenshots();
        m_other->press(XK_Alt_L);
        m_other->tap(XK_s);
        m_other->release(XK_Alt_L);
        QTRY_VERIFY_WITH_TIMEOUT(flow->overlay() && flow->overlay()->isVisible(), 10000);
        QPointer<ScreenshotOverlay> overlay = flow->overlay();
        xcb_destroy_window(m_other->connection(), doomed);
        m_other->sync();
        if (phase != "dimmed") {
            // The frozen picture still shows it: the click takes what the user saw.
            hover(overlay, doomed_frame.center());
            QCOMPARE(overlay->hover_rect(), doomed_frame);
            click(overlay, doomed_frame.center());
            QCOMPARE(overlay->selection(), doomed_frame);
        }
        if (phase == "drawing") {
            QTest::mouseClick(overlay->toolbar()->tool_button(ScreenshotTool::pen), Qt::LeftButton);
            const QPoint from = doomed_frame.center();
            send_mouse(overlay, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            send_mouse(overlay, QEvent::MouseMove, from + QPoint(30, 10), Qt::NoButton, Qt::LeftButton);
        }
        QTest::keyClick(overlay, Qt::Key_Escape);
        QTRY_VERIFY(!flow->overlay());
        QTRY_VERIFY(!overlay);
        QVERIFY(m_brown.pet()->isVisible());
        QTest::qWait(300);
        QCOMPARE(received_count(), received);
        QVERIFY(test::ControllerProbe(m_brown.controller).transfers()->transfers().isEmpty());
    }

    // A second copy finds Alt+S held (by the first): it says so on its pet, and its menu entry
    // still opens the tool.
    void a_taken_key_leaves_the_menu_entry() {
        Client late;
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-screenshot-e2e-late"));
        late.start(m_server.api_url(), true);
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-screenshot-e2e"));
        QTRY_COMPARE_WITH_TIMEOUT(
            test::ControllerProbe(late.controller).hotkeys()->registration(HotkeyKey::Screenshot),
            HotkeyRegistration::Taken, 10000);
        // Both keys are the first copy's: both are named.
        QTRY_COMPARE(test::PetProbe(late.pet()).notice(),
                     QStringLiteral("Alt+S 已被其他程序占用 Alt+H 已被其他程序占用"));
        render(late.pet(), QStringLiteral("6-keys-taken"));
        std::unique_ptr<KezuContextMenu> menu = test::PetProbe(late.pet()).build_context_menu();
        QAction *entry = nullptr;
        for (QAction *action : menu->actions())
            if (action->text().startsWith(QStringLiteral("截图")))
                entry = action;
        QVERIFY(entry);
        entry->trigger();
        ScreenshotFlow *flow = test::ControllerProbe(late.controller).screenshots();
        QTRY_VERIFY_WITH_TIMEOUT(flow->overlay() && flow->overlay()->isVisible(), 10000);
        QTest::keyClick(flow->overlay(), Qt::Key_Escape);
        QTRY_VERIFY(!flow->overlay());
        QVERIFY(late.pet()->isVisible());
        bool stopped = false;
        test::ControllerProbe(late.controller).lifecycle()->shutdown([&stopped] { stopped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 10000);
    }

private:
    int received_count() const {
        ApplicationController *white = m_white.controller.get();
        return int(test::ControllerProbe(white)
                       .store()
                       ->history(test::ControllerProbe(white).session()->account()->conversation_key())
                       .size());
    }
};

int main(int argc, char **argv) {
    PrivateSessionBus bus;
    g_bus = &bus;
    PrivateDisplay display(PrivateDisplay::Options{QStringLiteral("1280x800x24"), true});
    g_display = &display;
    if (display.ok()) {
        qputenv("DISPLAY", display.name());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    TestScreenshotEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshot_end_to_end.moc"

// The pet among real windows: a private Xvfb with the window manager named by LINTOR_TEST_WM,
// our own windows read back through xcb the way xprop and xwininfo read them. With
// LINTOR_DESK_SHOT_DIR set, screenshots of the cases go there.

#include "x11_desktop_fixture.h"

#include "desktop_requirement.h"
#include "pet/pet_desktop_citizen.h"
#include "pet/pet_interaction_surface.h"
#include "pet/pet_presence.h"
#include "pet/pet_profile.h"
#include "pet/pet_window.h"
#include "pet/quick_message_input.h"
#include "pet/unread_badge.h"
#include "pet_probe.h"
#include "widgets/kezu_context_menu.h"
#include "window_system/window_system.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <algorithm>

using namespace lintor;
using namespace lintor::test;

namespace {

X11DesktopFixture *desktop = nullptr;
QString window_manager;

bool contains(const std::vector<quint32> &values, quint32 value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Index in the stacking order, -1 when not listed.
int stack_index(xcb_window_t window) {
    const std::vector<xcb_window_t> order = desktop->stacking();
    const auto found = std::find(order.begin(), order.end(), window);
    return found == order.end() ? -1 : int(found - order.begin());
}

bool region_contains(const QList<QRect> &rects, const QPoint &point) {
    return std::any_of(rects.begin(), rects.end(), [&](const QRect &rect) { return rect.contains(point); });
}

xcb_window_t id_of(QWidget &widget) {
    return xcb_window_t(widget.winId());
}

// What the screen shows at `rect` (global), as another program reading the root window sees it.
QImage screen_at(const QRect &rect) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool near_black(QRgb pixel) {
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

int near_black_pixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near_black(image.pixel(x, y));
    return count;
}

} // namespace

class TestPetDesktopX11 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void companion_states_survive_hide_and_show();
    void stays_above_after_the_program_windows_come_and_go();
    void keyboard_stays_where_it_was();
    void keyboard_goes_back_to_the_last_window_unraised();
    void clicks_pass_through_empty_corners();
    void shaped_without_compositor();
    void menus_are_opaque_without_compositor();
    void parts_show_no_black_without_compositor();

private:
    void show_pet();
    void shot(const QString &name);
    std::unique_ptr<PetWindow> m_pet;
    test::PetProbe probe() const { return test::PetProbe(*m_pet); }
    xcb_window_t m_terminal = XCB_NONE;
    QString m_shots = qEnvironmentVariable("LINTOR_DESK_SHOT_DIR");
};

void TestPetDesktopX11::init() {
    m_terminal = desktop->create_foreign_window(QRect(0, 0, 900, 700));
    desktop->activate(m_terminal);
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), m_terminal, 5000);
    m_pet = std::make_unique<PetWindow>();
    m_pet->move(300, 200);
}

void TestPetDesktopX11::cleanup() {
    m_pet.reset();
    xcb_destroy_window(desktop->connection(), m_terminal);
    xcb_flush(desktop->connection());
    desktop->reset_foreign_presses();
    QTest::qWait(100);
}

void TestPetDesktopX11::show_pet() {
    m_pet->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pet.get()));
    QTRY_VERIFY_WITH_TIMEOUT(stack_index(id_of(*m_pet)) >= 0, 5000);
}

// The pictures are taken by another program: the pet gets the time to paint first.
void TestPetDesktopX11::shot(const QString &name) {
    if (m_shots.isEmpty())
        return;
    QTest::qWait(300);
    desktop->screenshot(m_shots, window_manager + QLatin1Char('-') + name);
}

void TestPetDesktopX11::companion_states_survive_hide_and_show() {
    for (int round = 0; round < 2; ++round) {
        show_pet();
        const xcb_window_t pet = id_of(*m_pet);
        const std::vector<xcb_atom_t> supported = desktop->atoms(desktop->root(), "_NET_SUPPORTED");
        for (const char *state : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                  "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
            // A window manager keeps only the states it knows (openbox has no sticky state: for it
            // a window on all desktops is sticky).
            if (!contains(supported, desktop->atom(state)))
                continue;
            QTRY_VERIFY2_WITH_TIMEOUT(contains(desktop->atoms(pet, "_NET_WM_STATE"), desktop->atom(state)),
                                      state, 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(desktop->property(pet, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
                                  std::vector<quint32>{0xFFFFFFFF}, 5000);
        QCOMPARE(desktop->atoms(pet, "_NET_WM_WINDOW_TYPE"),
                 std::vector<xcb_atom_t>{desktop->atom("_NET_WM_WINDOW_TYPE_NORMAL")});
        QVERIFY(desktop->property(pet, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW).empty());
        m_pet->hide();
        QTRY_VERIFY_WITH_TIMEOUT(stack_index(pet) < 0, 5000);
    }
}

// The program's other windows: the chat window opened, raised, hidden and opened again; the
// user then raises a window of another program.
void TestPetDesktopX11::stays_above_after_the_program_windows_come_and_go() {
    show_pet();
    QWidget chat;
    chat.setWindowTitle(QStringLiteral("chat"));
    chat.setStyleSheet(QStringLiteral("background: #F9CDC7;"));
    chat.setGeometry(200, 150, 500, 400);
    for (int round = 0; round < 2; ++round) {
        chat.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chat));
        chat.raise();
        chat.activateWindow();
        QTest::qWait(300);
        QTRY_VERIFY_WITH_TIMEOUT(stack_index(id_of(*m_pet)) > stack_index(id_of(chat)), 3000);
        chat.hide();
        QTest::qWait(300);
    }
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    chat.raise();
    QTest::qWait(300);
    QTRY_VERIFY_WITH_TIMEOUT(stack_index(id_of(*m_pet)) > stack_index(id_of(chat)), 3000);
    shot(QStringLiteral("above-reopened-chat"));
    const quint32 above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(desktop->connection(), m_terminal, XCB_CONFIG_WINDOW_STACK_MODE, above);
    desktop->activate(m_terminal);
    QTest::qWait(500);
    shot(QStringLiteral("above-other-program"));
    const int pet = stack_index(id_of(*m_pet));
    QVERIFY2(pet > stack_index(m_terminal), "the pet sank below another program's window");
    QVERIFY2(pet > stack_index(id_of(chat)), "the pet sank below the chat window");
}

void TestPetDesktopX11::keyboard_stays_where_it_was() {
    show_pet();
    QTest::qWait(300);
    QCOMPARE(desktop->active_window(), m_terminal);
    m_pet->show_message(QStringLiteral("想你了"));
    QTest::qWait(300);
    QCOMPARE(desktop->active_window(), m_terminal);

    // A click on the pet to type takes the keyboard; Escape hands it back.
    const QPoint figure = m_pet->geometry().topLeft() + QPoint(118, 163);
    QVERIFY(desktop->click(figure));
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), id_of(*m_pet), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(probe().composer().quick_input()->hasFocus(), 5000);
    QTest::keyClick(probe().composer().quick_input(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), m_terminal, 5000);
    QVERIFY(probe().composer().quick_input()->isHidden());

    // Clicked again right after the hand-back, whose news reaches the toolkit late: the composer
    // stays open with the keyboard.
    QVERIFY(desktop->click(figure));
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), id_of(*m_pet), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(probe().composer().quick_input()->hasFocus(), 5000);
    QVERIFY(!probe().composer().quick_input()->isHidden());

    // Hidden with its composer open and shown again (the tray's entry): the keyboard stays.
    m_pet->hide();
    desktop->activate(m_terminal);
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), m_terminal, 5000);
    show_pet();
    QTest::qWait(300);
    QCOMPARE(desktop->active_window(), m_terminal);
}

// The user types on the pet, goes to the chat window (which comes to the front over the terminal),
// and clicks the pet again to put the composer away: the keyboard goes back to the chat window,
// and the terminal stays behind it. Put away while another program has the keyboard, it is left
// there.
void TestPetDesktopX11::keyboard_goes_back_to_the_last_window_unraised() {
    show_pet();
    QWidget chat;
    chat.setWindowTitle(QStringLiteral("chat"));
    chat.setGeometry(640, 100, 400, 300);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    desktop->activate(m_terminal);
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), m_terminal, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(stack_index(m_terminal) > stack_index(id_of(chat)), 5000);

    const QPoint figure = m_pet->geometry().topLeft() + QPoint(118, 163);
    QVERIFY(desktop->click(figure));
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), id_of(*m_pet), 5000);
    QuickMessageInput *input = probe().composer().quick_input();
    QTRY_VERIFY_WITH_TIMEOUT(input->hasFocus(), 5000);
    input->insert(QStringLiteral("等我"));

    // Where only the chat window is.
    QVERIFY(desktop->click(QPoint(1020, 380)));
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), id_of(chat), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(stack_index(id_of(chat)) > stack_index(m_terminal), 5000);
    QVERIFY(!input->isHidden()); // it holds text

    QVERIFY(desktop->click(figure));
    QTRY_VERIFY_WITH_TIMEOUT(input->isHidden(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), id_of(chat), 5000);
    QTest::qWait(300);
    QCOMPARE(desktop->active_window(), id_of(chat));
    QVERIFY2(stack_index(id_of(chat)) > stack_index(m_terminal),
             "the terminal was raised over the chat window");
    shot(QStringLiteral("keyboard-back-to-chat"));

    // Open again, then the task bar gives the terminal the keyboard: closing leaves it there. The
    // task bar is used once the pet has the keyboard in hand, as a user's next click would be: the
    // window manager's focus offer and the toolkit's answer to it are over by then.
    QVERIFY(desktop->click(figure));
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), id_of(*m_pet), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(input->hasFocus(), 5000);
    input->insert(QStringLiteral("等我"));
    desktop->activate(m_terminal);
    QTRY_COMPARE_WITH_TIMEOUT(desktop->active_window(), m_terminal, 5000);
    probe().composer().close();
    QTest::qWait(300);
    QCOMPARE(desktop->active_window(), m_terminal);
}

void TestPetDesktopX11::clicks_pass_through_empty_corners() {
    show_pet();
    m_pet->show_message(QStringLiteral("今晚一起吃火锅吗？"));
    QSignalSpy pressed(probe().interaction_surface(), &PetInteractionSurface::pressed);
    const xcb_window_t pet = id_of(*m_pet);
    QTRY_VERIFY_WITH_TIMEOUT(!desktop->input_shape(pet).isEmpty(), 5000);
    // The placeholder figure stands in the middle; the corners are empty.
    QTRY_VERIFY_WITH_TIMEOUT(!region_contains(desktop->input_shape(pet), QPoint(3, 3)), 5000);
    QVERIFY(region_contains(desktop->input_shape(pet), QPoint(118, 163)));
    desktop->reset_foreign_presses();

    const QPoint origin = m_pet->geometry().topLeft();
    QVERIFY(desktop->click(origin + QPoint(3, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(desktop->foreign_presses(), 1, 5000);
    QCOMPARE(pressed.count(), 0);
    shot(QStringLiteral("click-through"));
    QVERIFY(desktop->click(origin + QPoint(118, 163)));
    QTRY_COMPARE_WITH_TIMEOUT(pressed.count(), 1, 5000);
    QCOMPARE(desktop->foreign_presses(), 1);

    // The open composer takes clicks where it is drawn.
    probe().bubble().reset_session();
    probe().composer().open();
    const QPoint composer = probe().composer().quick_input()->geometry().center();
    QTRY_VERIFY_WITH_TIMEOUT(region_contains(desktop->input_shape(pet), composer), 5000);
    probe().composer().close();
    QTRY_VERIFY_WITH_TIMEOUT(!region_contains(desktop->input_shape(pet), QPoint(20, 20)), 5000);
}

void TestPetDesktopX11::shaped_without_compositor() {
    show_pet();
    m_pet->show_message(QStringLiteral("今晚一起吃火锅吗？"));
    PetDesktopCitizen &citizen = probe().desktop_citizen();
    QSignalSpy changed(&citizen.window_system(), &WindowSystem::compositing_changed);
    QVERIFY(!citizen.window_system().compositing());
    const xcb_window_t pet = id_of(*m_pet);
    // No compositor: the window itself is cut to what is drawn.
    QTRY_VERIFY_WITH_TIMEOUT(!region_contains(desktop->bounding_shape(pet), QPoint(3, 3)), 5000);
    QVERIFY(region_contains(desktop->bounding_shape(pet), QPoint(118, 163)));
    // The bubble is drawn, so it is part of the shape.
    QTRY_VERIFY_WITH_TIMEOUT(region_contains(desktop->bounding_shape(pet), QPoint(200, 40)), 5000);
    shot(QStringLiteral("no-compositor-shaped"));

    if (!desktop->start_compositor())
        LINTOR_REQUIRE_DESKTOP(QStringLiteral("xcompmgr is not installed"));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QCOMPARE(changed.last().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(region_contains(desktop->bounding_shape(pet), QPoint(3, 3)), 5000);
    // Clicks still pass the empty corners under a compositor.
    QVERIFY(!region_contains(desktop->input_shape(pet), QPoint(3, 3)));
    shot(QStringLiteral("compositor"));

    desktop->stop_compositor();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
    QCOMPARE(changed.last().first().toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!region_contains(desktop->bounding_shape(pet), QPoint(3, 3)), 5000);
}

// Without a compositor the X server shows translucent pixels black: the menu and its submenu
// are opaque rectangles there, their corners and edges the menu's own colours.
void TestPetDesktopX11::menus_are_opaque_without_compositor() {
    KezuContextMenu menu;
    menu.addAction(QStringLiteral("打开Kezu"));
    KezuContextMenu *submenu = menu.add_kezu_menu(QStringLiteral("settings-2"), QStringLiteral("桌宠设置"));
    submenu->addAction(QStringLiteral("锁定位置"));
    submenu->addAction(QStringLiteral("恢复默认位置和大小"));
    menu.popup(QPoint(400, 300));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(submenu->menuAction());
    QTRY_VERIFY_WITH_TIMEOUT(submenu->isVisible(), 5000);
    QVERIFY(QTest::qWaitForWindowExposed(submenu));
    QTest::qWait(300);
    shot(QStringLiteral("no-compositor-menu"));
    for (QMenu *shown : {static_cast<QMenu *>(&menu), static_cast<QMenu *>(submenu)}) {
        const QImage image = screen_at(shown->geometry());
        const QList<QPoint> corners = {QPoint(0, 0), QPoint(image.width() - 1, 0),
                                       QPoint(0, image.height() - 1),
                                       QPoint(image.width() - 1, image.height() - 1)};
        for (const QPoint &corner : corners)
            QVERIFY2(
                !near_black(image.pixel(corner)),
                qPrintable(
                    QStringLiteral("%1 black at %2,%3").arg(shown->title()).arg(corner.x()).arg(corner.y())));
        QCOMPARE(near_black_pixels(image), 0);
    }
    menu.close();
}

// The unread badge is round and the connection icon shows what is behind it, not a black disc.
void TestPetDesktopX11::parts_show_no_black_without_compositor() {
    show_pet();
    probe().profile().set_account_state(AccountState::bound);
    probe().presence().set_partner_online(true);
    probe().presence().set_unread(3);
    QLabel *icon = probe().presence().presence_icon();
    UnreadBadge *badge = probe().presence().unread_badge();
    QTRY_VERIFY_WITH_TIMEOUT(icon->isVisible() && badge->isVisible(), 5000);
    const xcb_window_t pet = id_of(*m_pet);
    QTRY_VERIFY_WITH_TIMEOUT(region_contains(desktop->bounding_shape(pet), badge->geometry().center()), 5000);
    QVERIFY(!region_contains(desktop->bounding_shape(pet), badge->geometry().topLeft() + QPoint(1, 1)));
    QTest::qWait(300);
    shot(QStringLiteral("no-compositor-badges"));
    const QPoint origin = m_pet->geometry().topLeft();
    QCOMPARE(near_black_pixels(screen_at(icon->geometry().translated(origin))), 0);
    QCOMPARE(near_black_pixels(screen_at(badge->geometry().translated(origin))), 0);
}

int main(int argc, char **argv) {
    return run_on_private_desktop<TestPetDesktopX11>(argc, argv, "TestPetDesktopX11", desktop,
                                                     window_manager);
}

#include "tst_pet_desktop_x11.moc"

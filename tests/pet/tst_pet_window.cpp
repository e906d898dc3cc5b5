/*
 * Checks where the pet window and its parts sit, how it answers clicks and drags, and which part
 * of it counts as drawn. Every test starts with a fresh, hidden PetWindow whose placement is given
 * a fixed screen, so the expected coordinates do not depend on the machine's monitors. Tests reach
 * the window's parts through PetProbe and feed pointer input as begin, continue and end calls with
 * global points. They then read back the window position, the signals and whether the composer
 * opened, which is how a click is told from a drag.
 */
#include "pet_test_support.h"

#include "pet/pet_desktop_citizen.h"

#include "pet/guest_tools.h"
#include "pet/pet_interaction_surface.h"
#include "pet/quick_message_input.h"
#include "pet/unread_badge.h"
#include "widgets/hi_dpi_movie_label.h"

#include <QSignalSpy>
#include <QTest>

using namespace lintor;
using namespace lintor::test;

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each one
// and around each data row. A slot ending in _data fills the table for the slot of the same name
// without it, and its column names must match the QFETCH names there.
class TestPetWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void window_flags();
    void preset_geometry_data();
    void preset_geometry();
    void open_input_pushes_the_pet_down_data();
    void open_input_pushes_the_pet_down();
    void unknown_preset_is_standard();
    void expansion_keeps_the_bottom_edge();
    void click_or_drag_data();
    void click_or_drag();
    void lock_stops_dragging();
    void drop_near_edge_springs_into_place();
    void drop_away_from_edges_stays();
    void reset_position_and_size();
    void ensure_visible_pulls_the_window_back();
    void placeholder_without_animation();
    void relayout_keeps_guest_tools_clickable();
    void unplugged_screen_brings_the_pet_back();
    void drawn_region_follows_the_parts_shown();

private:
    std::unique_ptr<PetWindow> m_pet;
    // A new probe is made on each call and refers to *m_pet, so it may be used only between init()
    // and cleanup().
    test::PetProbe probe() const { return test::PetProbe(*m_pet); }
};

void TestPetWindow::init() {
    m_pet = std::make_unique<PetWindow>();
    // Later expectations fit a screen 1920 wide with 1040 usable rows: 1660 is 1920 - 260 and 740
    // is 1040 - 300.
    probe().placement().set_screen_provider(single_screen);
}

void TestPetWindow::cleanup() {
    // cleanup() also runs after a failed test, so a window left open by one test does not reach
    // the next.
    m_pet.reset();
}

void TestPetWindow::window_flags() {
    const Qt::WindowFlags flags = m_pet->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::Tool));
    QVERIFY(m_pet->testAttribute(Qt::WA_TranslucentBackground));
    // The size before any preset is set equals that of "standard".
    QCOMPARE(m_pet->size(), QSize(260, 300));
    QVERIFY(m_pet->isHidden());
}

// The parts scale with the window width and are rounded: for "small" the factor is 200 / 260, so
// the figure's left edge 35 becomes 26.9, thus 27, and its height 210 becomes 161.5, thus 162. The
// window heights do not follow this: 300 would scale to 230.8 and 392.3, but the table has 230 and
// 390. The render size is a square as wide as the figure's rectangle, which is itself taller.
void TestPetWindow::preset_geometry_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("pet");
    QTest::addColumn<QSize>("render");
    QTest::addColumn<QRect>("unread");
    QTest::addColumn<QRect>("presence_badge");
    QTest::addColumn<QRect>("bubble");
    QTest::newRow("small") << "small" << QSize(200, 230) << QRect(27, 58, 146, 162) << QSize(146, 146)
                           << QRect(168, 83, 26, 26) << QRect(140, 66, 12, 12) << QRect(15, 5, 169, 52);
    QTest::newRow("standard") << "standard" << QSize(260, 300) << QRect(35, 76, 190, 210) << QSize(190, 190)
                              << QRect(218, 108, 34, 34) << QRect(182, 86, 16, 16) << QRect(20, 6, 220, 68);
    QTest::newRow("large") << "large" << QSize(340, 390) << QRect(46, 99, 248, 275) << QSize(248, 248)
                           << QRect(285, 141, 44, 44) << QRect(238, 112, 21, 21) << QRect(26, 8, 288, 89);
}

void TestPetWindow::preset_geometry() {
    QFETCH(QString, preset);
    QFETCH(QSize, window);
    QFETCH(QRect, pet);
    QFETCH(QSize, render);
    QFETCH(QRect, unread);
    QFETCH(QRect, presence_badge);
    QFETCH(QRect, bubble);
    probe().placement().set_size_preset(preset);
    QCOMPARE(m_pet->size(), window);
    QCOMPARE(probe().expressions().figure()->geometry(), pet);
    QCOMPARE(probe().placement().movie_target_size(), render);
    QCOMPARE(probe().expressions().figure()->renderSize(), render);
    QCOMPARE(probe().presence().unread_badge()->geometry(), unread);
    QCOMPARE(probe().presence().presence_badge()->geometry(), presence_badge);
    QCOMPARE(probe().bubble().label()->geometry(), bubble);
    // The message field and the guest tools keep one fixed height at every preset; they do not
    // scale with the window.
    QCOMPARE(probe().composer().quick_input()->height(), QuickMessageInput::HEIGHT);
    QCOMPARE(probe().composer().guest_tools()->height(), GuestTools::HEIGHT);
    // The surface that takes the pointer covers the whole window, not just the figure.
    QCOMPARE(probe().interaction_surface()->geometry(), m_pet->rect());
}

// The figure and the unread badge move down by the same amount: 21 px at "small" (58 to 79, 83 to
// 104) and 4 px at "standard" (76 to 80, 108 to 112). At "small" the figure also shrinks from 162
// to 143, because 79 + 162 = 241 would pass the bottom of the 230 px window; now it ends at 222.
void TestPetWindow::open_input_pushes_the_pet_down_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QRect>("pet");
    QTest::addColumn<QRect>("unread");
    QTest::newRow("small") << "small" << QRect(27, 79, 146, 143) << QRect(168, 104, 26, 26);
    QTest::newRow("standard") << "standard" << QRect(35, 80, 190, 210) << QRect(218, 112, 34, 34);
    // At the large size the composer ends above the figure, so nothing moves.
    QTest::newRow("large") << "large" << QRect(46, 99, 248, 275) << QRect(285, 141, 44, 44);
}

void TestPetWindow::open_input_pushes_the_pet_down() {
    QFETCH(QString, preset);
    QFETCH(QRect, pet);
    QFETCH(QRect, unread);
    probe().placement().set_size_preset(preset);
    probe().composer().open();
    QVERIFY(!probe().composer().quick_input()->isHidden());
    QCOMPARE(probe().expressions().figure()->geometry(), pet);
    QCOMPARE(probe().presence().unread_badge()->geometry(), unread);
    probe().composer().close();
    // The rectangle is given in "standard" units and scaled to the current preset, so the expected
    // top is 58, 76 or 99.
    QCOMPARE(probe().expressions().figure()->geometry().top(),
             probe().placement().scaled_geometry(35, 76, 190, 210).top());
}

// An unknown name is taken as "standard", and the signal comes only when the preset really
// changes. The first call goes from standard to standard and stays silent; small and then back
// gives two signals, the last one carrying "standard" and not the name asked for.
void TestPetWindow::unknown_preset_is_standard() {
    QSignalSpy changed(m_pet.get(), &PetWindow::size_preset_changed);
    probe().placement().set_size_preset(QStringLiteral("gigantic"));
    QCOMPARE(probe().placement().size_preset(), QStringLiteral("standard"));
    QCOMPARE(changed.count(), 0);
    probe().placement().set_size_preset(QStringLiteral("small"));
    probe().placement().set_size_preset(QStringLiteral("gigantic"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().first().toString(), QStringLiteral("standard"));
    QCOMPARE(m_pet->size(), QSize(260, 300));
}

// The window grows upwards so that the pet does not jump: the bottom edge is 500 + 300 = 800
// before and 440 + 360 = 800 after.
void TestPetWindow::expansion_keeps_the_bottom_edge() {
    m_pet->move(100, 500);
    probe().placement().set_image_preview_expanded(true);
    QCOMPARE(m_pet->pos(), QPoint(100, 440));
    QCOMPARE(m_pet->size(), QSize(260, 360));
    probe().placement().set_image_preview_expanded(false);
    QCOMPARE(m_pet->pos(), QPoint(100, 500));
    QCOMPARE(m_pet->size(), QSize(260, 300));

    probe().placement().set_size_preset(QStringLiteral("small"));
    probe().placement().set_image_preview_expanded(true);
    // This is the full expanded height scaled and rounded, 360 * 200 / 260 = 276.9. Adding a
    // scaled 60 to the 230 would give 276 instead.
    QCOMPARE(m_pet->height(), 277);
    probe().placement().set_image_preview_expanded(false);
    QCOMPARE(m_pet->height(), 230);
}

// The rows sit on both sides of the limit. The distance is the sum of both axes without sign: (3,
// 2) is 5 and still a click, (3, -3) is 6 and already a drag.
void TestPetWindow::click_or_drag_data() {
    QTest::addColumn<QPoint>("movement");
    QTest::addColumn<bool>("opens_input");
    QTest::newRow("still") << QPoint(0, 0) << true;
    QTest::newRow("5 px Manhattan") << QPoint(3, 2) << true;
    QTest::newRow("6 px Manhattan") << QPoint(3, -3) << false;
    QTest::newRow("6 px straight") << QPoint(0, 6) << false;
}

void TestPetWindow::click_or_drag() {
    QFETCH(QPoint, movement);
    QFETCH(bool, opens_input);
    m_pet->move(600, 400);
    m_pet->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pet.get()));
    // A global point, here (730, 600). Pointer positions go to the placement in screen
    // coordinates.
    const QPoint press = m_pet->pos() + QPoint(130, 200);
    probe().placement().begin_pointer_interaction(press);
    probe().placement().continue_pointer_interaction(press + movement);
    probe().placement().end_pointer_interaction();
    QCOMPARE(!probe().composer().quick_input()->isHidden(), opens_input);
    // A click leaves the window exactly in place even if the pointer slipped a little. A drag
    // moves it by the whole movement, without taking off the first 6 px: (3, -3) ends at (603,
    // 397).
    QCOMPARE(m_pet->pos(), opens_input ? QPoint(600, 400) : QPoint(600, 400) + movement);
    if (opens_input) {
        // A second click closes it again.
        probe().placement().begin_pointer_interaction(press);
        probe().placement().end_pointer_interaction();
        QVERIFY(probe().composer().quick_input()->isHidden());
    }
}

void TestPetWindow::lock_stops_dragging() {
    QSignalSpy lock_changed(m_pet.get(), &PetWindow::position_lock_changed);
    probe().placement().set_position_locked(true);
    // Setting the same value again must not send the signal a second time.
    probe().placement().set_position_locked(true);
    QCOMPARE(lock_changed.count(), 1);
    QCOMPARE(probe().interaction_surface()->cursor().shape(), Qt::ArrowCursor);
    // The lock stops the user's drags only; move() from code still works.
    m_pet->move(600, 400);
    m_pet->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pet.get()));
    const QPoint press = m_pet->pos() + QPoint(100, 100);
    probe().placement().begin_pointer_interaction(press);
    // A movement of 50 px counts as a drag, so on a locked pet it neither moves the window nor
    // passes for a click that opens the composer.
    probe().placement().continue_pointer_interaction(press + QPoint(40, 10));
    probe().placement().end_pointer_interaction();
    QCOMPARE(m_pet->pos(), QPoint(600, 400));
    QVERIFY(probe().composer().quick_input()->isHidden());
    // No settle animation runs: the pet takes the next click at once.
    probe().placement().begin_pointer_interaction(press);
    probe().placement().end_pointer_interaction();
    QVERIFY(!probe().composer().quick_input()->isHidden());

    probe().placement().set_position_locked(false);
    QCOMPARE(probe().interaction_surface()->cursor().shape(), Qt::OpenHandCursor);
    QCOMPARE(lock_changed.count(), 2);
    QCOMPARE(lock_changed.last().first().toBool(), false);
}

void TestPetWindow::drop_near_edge_springs_into_place() {
    // From x = 40 a drag of 30 px ends at x = 10, near enough to the left edge to be pulled to 0.
    // The next test stops at x = 30 and stays, so the two together place the pull's limit from 10
    // up to below 30 px.
    m_pet->move(40, 400);
    m_pet->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pet.get()));
    QSignalSpy moved(m_pet.get(), &PetWindow::position_changed);
    const QPoint press = m_pet->pos() + QPoint(100, 100);
    probe().placement().begin_pointer_interaction(press);
    probe().placement().continue_pointer_interaction(press - QPoint(30, 0));
    QCOMPARE(m_pet->pos(), QPoint(10, 400));
    QCOMPARE(moved.count(), 1); // every drag step is reported
    probe().placement().end_pointer_interaction();
    QCOMPARE(m_pet->pos(), QPoint(10, 400)); // it springs into place over time
    // Taken after the release, so that the signals of the drag are not counted as part of the
    // animation.
    const int reported = moved.count();

    // Presses are ignored while the pet springs into place.
    probe().placement().begin_pointer_interaction(press);

    QTRY_VERIFY(moved.count() > reported);
    QCOMPARE(moved.count(), reported + 1); // the animation reports only its end
    // The signal carries x and y as two integers. Only x is pulled to the edge; y stays at 400.
    QCOMPARE(moved.last(), (QVariantList{0, 400}));
    QCOMPARE(m_pet->pos(), QPoint(0, 400));
    // The press made meanwhile was not taken, so releasing now is no click.
    probe().placement().end_pointer_interaction();
    QVERIFY(probe().composer().quick_input()->isHidden());
}

void TestPetWindow::drop_away_from_edges_stays() {
    m_pet->move(100, 400);
    m_pet->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pet.get()));
    const QPoint press = m_pet->pos() + QPoint(100, 100);
    probe().placement().begin_pointer_interaction(press);
    probe().placement().continue_pointer_interaction(press - QPoint(70, 0));
    probe().placement().end_pointer_interaction();
    QCOMPARE(m_pet->pos(), QPoint(30, 400));
    // No settle animation runs: the pet takes the next click at once.
    probe().placement().begin_pointer_interaction(press);
    probe().placement().end_pointer_interaction();
    QVERIFY(!probe().composer().quick_input()->isHidden());
    QCOMPARE(m_pet->pos(), QPoint(30, 400));
}

// The target leaves 24 px to the right and bottom of the usable area: 1636 + 260 + 24 = 1920 and
// 716 + 300 + 24 = 1040. This works out only with the standard size, so the corner must not be
// computed from the large one, whose 340 px would put x at 1556.
void TestPetWindow::reset_position_and_size() {
    probe().placement().set_size_preset(QStringLiteral("large"));
    probe().placement().set_position_locked(true);
    m_pet->move(10, 10);
    probe().placement().reset_position_and_size();
    QCOMPARE(probe().placement().size_preset(), QStringLiteral("standard"));
    QVERIFY(!probe().placement().position_locked());
    QCOMPARE(m_pet->pos(), QPoint(1636, 716));
}

void TestPetWindow::ensure_visible_pulls_the_window_back() {
    m_pet->move(1800, 900);
    probe().placement().ensure_visible_on_screen();
    // Pulled back just as far as needed, flush with the edges: 1800 + 260 and 900 + 300 both went
    // over. Unlike the reset, no margin is left.
    QCOMPARE(m_pet->pos(), QPoint(1660, 740));
    // With no screens known there is nothing to pull the window towards, so it must stay where it
    // is, however far out.
    probe().placement().set_screen_provider([] { return QList<ScreenArea>{}; });
    m_pet->move(5000, 5000);
    probe().placement().ensure_visible_on_screen();
    QCOMPARE(m_pet->pos(), QPoint(5000, 5000));
}

void TestPetWindow::placeholder_without_animation() {
    // No matcher: nothing to play, so the window paints its placeholder figure.
    QVERIFY(probe().expressions().current_animation_path().isEmpty());
    const QImage image = m_pet->grab().toImage();
    // Only the colour is compared here; rgb() on both sides leaves out the alpha, which the last
    // check looks at on its own.
    QCOMPARE(image.pixelColor(118, 215).rgb(), QColor(0xF5, 0xA6, 0xB8).rgb()); // body
    QCOMPARE(image.pixelColor(118, 170).rgb(), QColor(0xFF, 0xF7, 0xF3).rgb()); // face
    QCOMPARE(image.pixelColor(5, 5).alpha(), 0);                                // transparent around
}

void TestPetWindow::relayout_keeps_guest_tools_clickable() {
    probe().profile().set_account_state(AccountState::guest);
    probe().composer().open();
    QVERIFY(!probe().composer().guest_tools()->isHidden());
    // Resizing while the tools are open lays the window out again, the moment when the order of
    // the children could get mixed up.
    probe().placement().set_size_preset(QStringLiteral("large"));
    // Siblings paint and take input in child order: the tools must stay above the surface.
    const QObjectList children = m_pet->children();
    QVERIFY(children.indexOf(probe().composer().guest_tools()) >
            children.indexOf(probe().interaction_surface()));
    QWidget *hit = m_pet->childAt(probe().composer().guest_tools()->geometry().center());
    // childAt() returns the innermost widget, so a button inside the tools is as good an answer as
    // the tools themselves. With no widget there it returns null, which fails both conditions.
    QVERIFY(hit == probe().composer().guest_tools() || probe().composer().guest_tools()->isAncestorOf(hit));
}

void TestPetWindow::unplugged_screen_brings_the_pet_back() {
    // Two screens; the pet stands near the bottom-right corner of the right one.
    QList<ScreenArea> screens = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
                                 {QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1040)}};
    // Captured by reference, so the removeLast() below changes what the placement sees the next
    // time it asks.
    probe().placement().set_screen_provider([&screens] { return screens; });
    m_pet->show();
    m_pet->move(1920 + 1636, 716);
    QSignalSpy moved(m_pet.get(), &PetWindow::position_changed);
    screens.removeLast();
    probe().placement().follow_screens();
    // The same offset on the remaining screen: 3556 - 1920 = 1636. It is also the spot 24 px from
    // that screen's usable corner.
    QCOMPARE(m_pet->pos(), QPoint(1636, 716));
    QCOMPARE(moved.count(), 1);
    // Nothing changed since: the pet stays.
    probe().placement().follow_screens();
    QCOMPARE(moved.count(), 1);
}

void TestPetWindow::drawn_region_follows_the_parts_shown() {
    PetDesktopCitizen &citizen = probe().desktop_citizen();
    // Kept to the end of the test: with the bubble and the badge gone, the region must be equal to
    // this one again, with nothing left over.
    const QRegion figure_only = citizen.drawn_region();
    // The placeholder figure: its middle is drawn, the corners are not.
    QVERIFY(figure_only.contains(QPoint(118, 163)));
    QVERIFY(!figure_only.contains(QPoint(3, 3)));
    QVERIFY(!figure_only.contains(QPoint(230, 40)));
    m_pet->show_message(QStringLiteral("想你了"));
    // (230, 40) lies inside the bubble's rectangle, x 20 to 239 and y 6 to 73, but right of the
    // figure, which ends at x = 224. Only the bubble can bring it into the region.
    QVERIFY(citizen.drawn_region().contains(QPoint(230, 40)));
    QVERIFY(!citizen.drawn_region().contains(QPoint(3, 3)));
    probe().presence().set_unread(3);
    QVERIFY(citizen.drawn_region().contains(probe().presence().unread_badge()->geometry().center()));
    probe().bubble().reset_session();
    probe().presence().set_unread(0);
    QCOMPARE(citizen.drawn_region(), figure_only);
}

// Makes a main() that creates the QApplication. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPetWindow)
#include "tst_pet_window.moc"

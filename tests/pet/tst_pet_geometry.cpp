/*
 * Checks the arithmetic that places a pet window: settling it after a drag, choosing its screen,
 * keeping it clear of other copies and moving it when the screens change. Table-driven tests come
 * in pairs: a slot ending in _data fills rows, and Qt Test then runs the slot of the same name
 * once per row, which fetches the columns by name and compares one result. Column names and types
 * must therefore match on both sides. The functions get screens and rectangles as plain values, so
 * no real display is involved.
 */
#include "pet/pet_geometry.h"

#include <QTest>

#include <algorithm>

// Makes ScreenArea known to Qt's meta-type system, which also covers the QList<ScreenArea> column
// used further down. The macro has to stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(lintor::ScreenArea)

using namespace lintor;

class TestPetGeometry : public QObject {
    Q_OBJECT

private slots:
    void drag_target_data();
    void drag_target();
    void screen_choice_data();
    void screen_choice();
    void unknown_preset_is_standard();
    void place_beside_other_copies_data();
    void place_beside_other_copies();
    void relocation_after_screens_change_data();
    void relocation_after_screens_change();
};

void TestPetGeometry::drag_target_data() {
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");
    const QRect area(0, 0, 1920, 1040);
    QTest::newRow("10 px from left snaps") << QRect(10, 400, 260, 300) << area << QPoint(0, 400);
    QTest::newRow("30 px from left stays") << QRect(30, 400, 260, 300) << area << QPoint(30, 400);
    // This row and the next pin the snap limit as inclusive: with a distance of 24, a gap of 24 px
    // snaps and 25 px does not.
    QTest::newRow("24 px from left snaps") << QRect(24, 400, 260, 300) << area << QPoint(0, 400);
    QTest::newRow("25 px from left stays") << QRect(25, 400, 260, 300) << area << QPoint(25, 400);
    // The gap is measured from the window's far side: 1650 + 260 = 1910 leaves 10 px, so x becomes
    // 1920 - 260 = 1660.
    QTest::newRow("near right edge snaps") << QRect(1650, 400, 260, 300) << area << QPoint(1660, 400);
    QTest::newRow("near bottom snaps") << QRect(500, 730, 260, 300) << area << QPoint(500, 740);
    QTest::newRow("near top-left corner") << QRect(5, 12, 260, 300) << area << QPoint(0, 0);
    QTest::newRow("partly outside left: pulled in, no snap")
        << QRect(-40, 400, 260, 300) << area << QPoint(0, 400);
    QTest::newRow("partly outside bottom-right") << QRect(1800, 900, 260, 300) << area << QPoint(1660, 740);
    QTest::newRow("outside with offset area")
        << QRect(1900, -50, 260, 300) << QRect(1920, 0, 1280, 1000) << QPoint(1920, 0);
    // A 260 px window cannot fit in 200 px, so the left edge wins and x is 0; y is 50 px from the
    // top and stays.
    QTest::newRow("area narrower than the window")
        << QRect(50, 50, 260, 300) << QRect(0, 0, 200, 1000) << QPoint(0, 50);
    // Free space is 280 - 260 = 20 px across and 320 - 300 = 20 px down, so at (10, 10) opposite
    // edges are equally near.
    QTest::newRow("tie between edges goes left/top")
        << QRect(10, 10, 260, 300) << QRect(0, 0, 280, 320) << QPoint(0, 0);
}

void TestPetGeometry::drag_target() {
    QFETCH(QRect, rect);
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);
    QCOMPARE(settle_point(rect, area, 24), expected);
}

void TestPetGeometry::screen_choice_data() {
    QTest::addColumn<QRect>("frame");
    // Index into the screen list built in screen_choice(), so the order there matters.
    QTest::addColumn<int>("expected");
    // Two side-by-side screens; the right one is taller and has its task bar at the bottom.
    QTest::newRow("centre on the left screen") << QRect(100, 100, 260, 300) << 0;
    QTest::newRow("centre on the right screen") << QRect(1900, 100, 260, 300) << 1;
    QTest::newRow("centre below both screens: overlaps only the right one")
        << QRect(1800, 1100, 260, 300) << 1;
    QTest::newRow("no overlap: nearest screen") << QRect(-900, 200, 260, 300) << 0;
    QTest::newRow("no overlap, far right: nearest") << QRect(4000, 300, 260, 300) << 1;
    // The centre (1900, 1100) lies below the left screen. By the first rectangles the overlap is
    // 220 x 180 = 39600 on the left and 180 x 300 = 54000 on the right.
    QTest::newRow("centre in no screen, overlaps both: larger overlap wins")
        << QRect(1700, 900, 400, 400) << 1;
}

void TestPetGeometry::screen_choice() {
    QFETCH(QRect, frame);
    QFETCH(int, expected);
    const QList<ScreenArea> screens = {
        {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
        {QRect(1920, 0, 1920, 1200), QRect(1920, 0, 1920, 1160)},
    };
    QCOMPARE(choose_screen(frame, screens), expected);
    // An empty list gives -1, so callers must check before indexing.
    QCOMPARE(choose_screen(frame, {}), -1);
}

void TestPetGeometry::unknown_preset_is_standard() {
    QCOMPARE(size_preset_named(QStringLiteral("huge")).name, QStringLiteral("standard"));
    QCOMPARE(size_preset_named(QStringLiteral("small")).size, QSize(200, 230));
}

void TestPetGeometry::place_beside_other_copies_data() {
    QTest::addColumn<QPoint>("wanted");
    QTest::addColumn<QList<QRect>>("taken");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");
    const QRect area(0, 0, 1920, 1040);
    // The standard pet's default place on that area, where a second copy wants to open too.
    const QRect corner(1636, 716, 260, 300);
    QTest::newRow("nobody else") << corner.topLeft() << QList<QRect>{} << area << corner.topLeft();
    QTest::newRow("same place: beside it, to the left")
        << corner.topLeft() << QList<QRect>{corner} << area << QPoint(1636 - 12 - 260, 716);
    // At x = 1377 the window's last column is 1636, the first column of the taken one. Moving it
    // leaves a 12 px gap, not mere contact.
    QTest::newRow("overlapping by 1 px moves")
        << QPoint(1636 - 259, 716) << QList<QRect>{corner} << area << QPoint(1636 - 12 - 260, 716);
    // The gap applies only when a window has to move; one that already touches without overlapping
    // is left alone.
    QTest::newRow("touching stays") << QPoint(1636 - 260, 716) << QList<QRect>{corner} << area
                                    << QPoint(1636 - 260, 716);
    QTest::newRow("no room on the left: to the right")
        << QPoint(0, 300) << QList<QRect>{QRect(0, 300, 260, 300)} << area << QPoint(272, 300);
    // Left is occupied at 1364, and right would start at 1636 + 260 + 12 = 1908 and run past 1920,
    // so the place above is used.
    QTest::newRow("left taken too: the next free side")
        << corner.topLeft() << QList<QRect>{corner, QRect(1364, 716, 260, 300)} << area
        << QPoint(1636, 716 - 12 - 300);
    // The step left uses the moving window's own width, 260, and starts from the taken window's
    // left edge.
    QTest::newRow("a pet of another size") << QPoint(1556, 626) << QList<QRect>{QRect(1556, 626, 340, 390)}
                                           << area << QPoint(1556 - 12 - 260, 626);
    QTest::newRow("nowhere free: the wanted place")
        << QPoint(0, 0) << QList<QRect>{QRect(0, 0, 300, 320)} << QRect(0, 0, 300, 320) << QPoint(0, 0);
    // A null area sets no bounds, so the left side is accepted even at a negative x.
    QTest::newRow("no screen known: beside all the same")
        << QPoint(0, 0) << QList<QRect>{QRect(0, 0, 260, 300)} << QRect() << QPoint(-272, 0);
}

void TestPetGeometry::place_beside_other_copies() {
    QFETCH(QPoint, wanted);
    QFETCH(QList<QRect>, taken);
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);
    QCOMPARE(place_beside(wanted, QSize(260, 300), taken, area), expected);
}

void TestPetGeometry::relocation_after_screens_change_data() {
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("previous");
    QTest::addColumn<QList<ScreenArea>>("screens");
    QTest::addColumn<QPoint>("expected");
    const ScreenArea left{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
    const ScreenArea right{QRect(1920, 0, 2560, 1440), QRect(1920, 0, 2560, 1400)};
    const ScreenArea small{QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 680)};
    // The reset corner of the right screen: 23 px from its right and bottom edges.
    const QRect on_right(1920 + 2560 - 260 - 24, 1400 - 300 - 24, 260, 300);
    // The window keeps its 24 px gaps to the right and bottom edges, measured against the
    // available area, giving (1636, 716).
    QTest::newRow("right screen unplugged: the same corner of the left one")
        << on_right << right.available << QList<ScreenArea>{left} << QPoint(1920 - 260 - 24, 1040 - 300 - 24);
    QTest::newRow("top-left corner kept on the remaining screen")
        << QRect(1920 + 40, 30, 260, 300) << right.available << QList<ScreenArea>{left} << QPoint(40, 30);
    QTest::newRow("resolution lowered: bottom-right corner kept")
        << QRect(1636, 716, 260, 300) << left.available << QList<ScreenArea>{small}
        << QPoint(1280 - 260 - 24, 680 - 300 - 24);
    // The gaps are 900 px left and 1920 - 1160 = 760 px right. The smaller is kept: 1280 - 760 -
    // 260 = 260. Vertically the top is nearer, so y stays 300.
    QTest::newRow("nearer the right edge: its distance to it kept")
        << QRect(900, 300, 260, 300) << left.available << QList<ScreenArea>{small} << QPoint(260, 300);
    // The nearer edges are left (300) and top (500), but y may be at most 680 - 300 = 380, so only
    // y is clamped.
    QTest::newRow("a corner distance that no longer fits: pulled fully inside")
        << QRect(1920 + 300, 500, 260, 300) << right.available << QList<ScreenArea>{small}
        << QPoint(300, 380);
    QTest::newRow("own screen unchanged and wholly inside: stays")
        << QRect(500, 500, 260, 300) << left.available << QList<ScreenArea>{left, right} << QPoint(500, 500);
    // With its screen still present, the window is just clamped to 1920 - 260 = 1660; no edge
    // distance is carried over.
    QTest::newRow("own screen unchanged, 29 px showing: pulled fully on")
        << QRect(1891, 500, 260, 300) << left.available << QList<ScreenArea>{left} << QPoint(1660, 500);
    QTest::newRow("previous screen unknown: pulled onto the nearest")
        << QRect(3000, 200, 260, 300) << QRect() << QList<ScreenArea>{left} << QPoint(1660, 200);
    QTest::newRow("no screens: unchanged")
        << QRect(3000, 200, 260, 300) << left.available << QList<ScreenArea>{} << QPoint(3000, 200);
}

void TestPetGeometry::relocation_after_screens_change() {
    QFETCH(QRect, rect);
    QFETCH(QRect, previous);
    QFETCH(QList<ScreenArea>, screens);
    QFETCH(QPoint, expected);
    const QPoint placed = relocate_on_screens(rect, previous, screens);
    QCOMPARE(placed, expected);
    // Beyond the exact point, the whole window must lie inside one available area. With no screens
    // nothing could contain it, so that case is skipped. A new row needs an area at least as large
    // as its window to pass here.
    if (!screens.isEmpty()) {
        const QRect result(placed, rect.size());
        QVERIFY(std::any_of(screens.begin(), screens.end(),
                            [&](const ScreenArea &screen) { return screen.available.contains(result); }));
    }
}

// Runs the tests under QCoreApplication, without a GUI. The .moc include after it is needed
// because a class with Q_OBJECT is defined in a .cpp.
QTEST_GUILESS_MAIN(TestPetGeometry)
#include "tst_pet_geometry.moc"

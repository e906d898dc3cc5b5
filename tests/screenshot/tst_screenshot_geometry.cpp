/*
 * Checks the arithmetic behind a screenshot overlay with fixed numbers: mapping points between
 * logical and physical pixels, choosing and resizing a selection, placing the tool bar, size label
 * and edited picture, and joining screen grabs into one desktop image. Geometry tests call free
 * functions and compare exact results, most of them fed by data rows. Composition tests paint
 * small solid-colour images and read single pixels back. No state is shared between tests, so they
 * can run in any order. Many expected values rest on QRect's inclusive edges, where right is left
 * + width - 1.
 */
#include "screenshot/desktop_capture.h"
#include "screenshot/screen_mapping.h"
#include "screenshot/selection_geometry.h"
#include "screenshot/snap_edges.h"

#include <QtTest>

using namespace lintor;

// Lets SelectionHandle travel through QVariant as a column type in the hit and drag tables. The
// macro specialises a Qt template, so it stays outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(SelectionHandle)

namespace {

// Two screens side by side: 1920 × 1080 at 100 %, then 2560 × 1440 physical at 150 % (1707 × 960
// logical), lower by 120 logical pixels.
QList<ScreenMapping> mixed_screens() {
    // The second screen's horizontal factor is 2560 / 1707, a little under 1.5, while the vertical
    // one is exactly 1.5. Changing either rectangle shifts the expected values in the conversion
    // and nearest-screen tables.
    return {
        {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
        {QRect(1920, 180, 2560, 1440), QRect(1920, 120, 1707, 960)},
    };
}

// Turns a row's letters into edge flags, so "lr" means left and right only. The flags are filled
// by position, so their order here must stay left, right, top, bottom; an empty string selects no
// edge.
SnapEdges edges_from(const QString &letters) {
    return {letters.contains(u'l'), letters.contains(u'r'), letters.contains(u't'), letters.contains(u'b')};
}

} // namespace

class TestScreenshotGeometry : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by the _data suffix and runs the slot once for each row.
    // Renaming one without the other breaks the pairing.
    void conversion_data();
    void conversion();
    void nearest_screen_picks_data();
    void nearest_screen_picks();
    void snap_data();
    void snap();
    void handles_and_hit_data();
    void handles_and_hit();
    void manual_selection_snaps_only_the_edges_under_the_pointer();
    void drag_data();
    void drag();
    void toolbar_placement_data();
    void toolbar_placement();
    void size_label_keeps_to_the_top_edge();
    void edit_picture_data();
    void edit_picture();
    void smallest_containing_rect();
    void desktop_of_two_screens_at_different_heights();
    void high_dpi_grab_is_shrunk_to_logical_pixels();
    void single_screen_grab_is_the_picture_with_layers_on_top();
    void nothing_to_capture_gives_no_picture();
};

// The rounding row uses y because that factor is exact: 123 is 3 below the screen's top, 3 × 1.5 =
// 4.5 rounds to 4, and 180 + 4 = 184. Rounding halves up would give 185.
void TestScreenshotGeometry::conversion_data() {
    QTest::addColumn<int>("screen");
    QTest::addColumn<QPoint>("logical");
    QTest::addColumn<QPoint>("physical");
    QTest::newRow("first screen is 1:1") << 0 << QPoint(100, 200) << QPoint(100, 200);
    QTest::newRow("second screen origin") << 1 << QPoint(1920, 120) << QPoint(1920, 180);
    QTest::newRow("second screen scaled by 1.5") << 1 << QPoint(2020, 220) << QPoint(2070, 330);
    QTest::newRow("half a pixel rounds to even") << 1 << QPoint(1920, 123) << QPoint(1920, 184);
}

void TestScreenshotGeometry::conversion() {
    QFETCH(int, screen);
    QFETCH(QPoint, logical);
    QFETCH(QPoint, physical);
    const ScreenMapping mapping = mixed_screens()[screen];
    QCOMPARE(mapping.to_physical(logical), physical);
    // Nonsense from the platform stays inside int instead of overflowing.
    const QPoint far = mapping.to_logical(QPoint(INT_MAX, INT_MIN));
    // Checks the direction as well as the range: subtracting the second screen's top of 180 from
    // INT_MIN in plain int could wrap to a large positive number and put the point below the
    // screen instead of above it.
    QVERIFY(far.x() > mapping.logical.right() && far.y() < mapping.logical.top());
    // Back again within one pixel.
    const QPoint back = mapping.to_logical(mapping.to_physical(logical));
    // One pixel of slack is allowed because both directions round to whole pixels.
    QVERIFY2(std::abs(back.x() - logical.x()) <= 1 && std::abs(back.y() - logical.y()) <= 1,
             qPrintable(QStringLiteral("%1,%2").arg(back.x()).arg(back.y())));
}

void TestScreenshotGeometry::nearest_screen_picks_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("physical");
    QTest::addColumn<int>("expected");
    QTest::newRow("inside the first") << QPoint(10, 10) << false << 0;
    QTest::newRow("inside the second") << QPoint(3000, 500) << false << 1;
    // Both screens end at logical y 1079, so this point is 31 px below either one. It is also 20
    // px left of the second, which makes the first nearer.
    QTest::newRow("gap below the first maps through the nearest") << QPoint(1900, 1070 + 40) << false << 0;
    QTest::newRow("above the second, right of the first") << QPoint(2500, 10) << false << 1;
    QTest::newRow("physical space uses physical rectangles") << QPoint(4000, 1500) << true << 1;
    // Both screens are 41 px above this point, and x decides: column 1920 belongs to the second
    // screen, while the first ends at 1919.
    QTest::newRow("below the seam, nearer the second") << QPoint(1920, 1120) << false << 1;
}

void TestScreenshotGeometry::nearest_screen_picks() {
    QFETCH(QPoint, point);
    QFETCH(bool, physical);
    QFETCH(int, expected);
    QCOMPARE(nearest_screen(point, mixed_screens(), physical ? ScreenSpace::physical : ScreenSpace::logical),
             expected);
    // With no screens there is no valid index, so callers must check for -1 before indexing the
    // list.
    QCOMPARE(nearest_screen(point, {}), -1);
    // Equal distances go to the first screen in order.
    const ScreenMapping twin = mixed_screens()[0];
    QCOMPARE(nearest_screen(point, {twin, twin}), 0);
}

// Rectangles are built from two corner points, so the numbers are the inclusive edges themselves.
// The reach is 8 px, and either side of a candidate can attract an edge: a left edge at 103 is 3
// px from 100 and 7 px from 110, so the nearer one wins.
void TestScreenshotGeometry::snap_data() {
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QList<QRect>>("candidates");
    QTest::addColumn<QString>("edges");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("left edge at 103 goes to 100, not 110")
        << QRect(QPoint(103, 50), QPoint(300, 200)) << QList<QRect>{QRect(QPoint(100, 40), QPoint(110, 220))}
        << "l" << QRect(QPoint(100, 50), QPoint(300, 200));
    QTest::newRow("left edge at 112 reaches 110, not 100")
        << QRect(QPoint(112, 50), QPoint(300, 200)) << QList<QRect>{QRect(QPoint(100, 40), QPoint(110, 220))}
        << "l" << QRect(QPoint(110, 50), QPoint(300, 200));
    QTest::newRow("threshold is inclusive")
        << QRect(QPoint(108, 50), QPoint(300, 200)) << QList<QRect>{QRect(QPoint(100, 40), QPoint(500, 220))}
        << "l" << QRect(QPoint(100, 50), QPoint(300, 200));
    QTest::newRow("nine pixels is too far")
        << QRect(QPoint(109, 50), QPoint(300, 200)) << QList<QRect>{QRect(QPoint(100, 40), QPoint(500, 220))}
        << "l" << QRect(QPoint(109, 50), QPoint(300, 200));
    // Left is 3 px and right 2 px from the candidate's sides, well within reach, but the candidate
    // ends at y 480 and the selection starts at 500. Vertical sides attract only when the two
    // rectangles lie alongside each other.
    QTest::newRow("a candidate far above never attracts left or right")
        << QRect(QPoint(103, 500), QPoint(300, 600)) << QList<QRect>{QRect(QPoint(100, 0), QPoint(298, 480))}
        << "lr" << QRect(QPoint(103, 500), QPoint(300, 600));
    QTest::newRow("right edge onto a window's last column")
        << QRect(QPoint(10, 10), QPoint(395, 100)) << QList<QRect>{QRect(0, 0, 400, 300)} << "r"
        << QRect(QPoint(10, 10), QPoint(399, 100));
    QTest::newRow("only chosen edges move") << QRect(QPoint(103, 103), QPoint(300, 300))
                                            << QList<QRect>{QRect(QPoint(100, 100), QPoint(500, 500))} << "t"
                                            << QRect(QPoint(103, 100), QPoint(300, 300));
    // Left and right would both be pulled to 102, leaving a single column. Both edges then keep
    // their old values, rather than only one of them being undone.
    QTest::newRow("snap that would leave under 4 px is dropped whole")
        << QRect(QPoint(100, 100), QPoint(104, 200))
        << QList<QRect>{QRect(QPoint(20, 90), QPoint(102, 210)), QRect(QPoint(98, 50), QPoint(200, 300))}
        << "lr" << QRect(QPoint(100, 100), QPoint(104, 200));
    // The left edge is exactly 8 px from -3 and so within reach, but -3 lies outside the overlay,
    // which starts at 0.
    QTest::newRow("snap outside the bounds is dropped whole")
        << QRect(QPoint(5, 100), QPoint(200, 200)) << QList<QRect>{QRect(QPoint(-3, 90), QPoint(150, 300))}
        << "l" << QRect(QPoint(5, 100), QPoint(200, 200));
    QTest::newRow("no candidates, unchanged")
        << QRect(10, 10, 50, 50) << QList<QRect>{} << "lrtb" << QRect(10, 10, 50, 50);
}

void TestScreenshotGeometry::snap() {
    QFETCH(QRect, rect);
    QFETCH(QList<QRect>, candidates);
    QFETCH(QString, edges);
    QFETCH(QRect, expected);
    QCOMPARE(snap_edges(rect, candidates, edges_from(edges), QRect(0, 0, 1920, 1080)), expected);
}

// Edges react up to 6 px away: x 94 still takes the left edge at 100, while 93 hits nothing. The
// band also reaches inward, as y 106 shows for the top edge at 100. Edges and handles are tested
// before the interior, so only the interior result depends on whether a tool is active.
void TestScreenshotGeometry::handles_and_hit_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("tool");
    QTest::addColumn<SelectionHandle>("expected");
    // Selection (100, 100) – (299, 199): centre (199, 149).
    QTest::newRow("top-left corner") << QPoint(104, 105) << false << SelectionHandle::lt;
    QTest::newRow("bottom-right corner") << QPoint(299, 199) << false << SelectionHandle::rb;
    QTest::newRow("right middle handle") << QPoint(305, 150) << false << SelectionHandle::r;
    QTest::newRow("bottom middle handle") << QPoint(199, 203) << false << SelectionHandle::b;
    QTest::newRow("left edge away from handles") << QPoint(94, 125) << false << SelectionHandle::l;
    QTest::newRow("top edge away from handles") << QPoint(250, 106) << false << SelectionHandle::t;
    QTest::newRow("outside the grown selection") << QPoint(93, 125) << false << SelectionHandle::none;
    QTest::newRow("inside moves without a tool") << QPoint(150, 150) << false << SelectionHandle::move;
    QTest::newRow("inside with a tool draws") << QPoint(150, 150) << true << SelectionHandle::none;
    QTest::newRow("edges resize even with a tool") << QPoint(250, 196) << true << SelectionHandle::b;
}

void TestScreenshotGeometry::handles_and_hit() {
    QFETCH(QPoint, point);
    QFETCH(bool, tool);
    QFETCH(SelectionHandle, expected);
    const QRect selection(100, 100, 200, 100);
    const QList<HandlePoint> handles = selection_handles(selection);
    QCOMPARE(handles.size(), 8);
    // The order of the list is part of the contract: index 4 is the middle of the left side and
    // index 6 the middle of the top. The centre of 100 to 299 is 199, as QRect rounds down.
    QCOMPARE(handles[4].point, QPoint(100, 149));
    QCOMPARE(handles[6].point, QPoint(199, 100));
    // Comparing names rather than enum values makes a failure show which handle was returned.
    QCOMPARE(handle_name(selection_hit(selection, point, tool)), handle_name(expected));
}

// The drag direction decides which edges may snap: those at the pointer do, those at the starting
// point do not. In the second case the start is 2 px from the window's right edge at 599 and still
// stays at 597. The last case passes no windows, so only clipping acts.
void TestScreenshotGeometry::manual_selection_snaps_only_the_edges_under_the_pointer() {
    const QRect bounds(0, 0, 1920, 1080);
    const QList<QRect> windows{QRect(QPoint(200, 200), QPoint(599, 499))};
    // Dragged down-right from inside: right and bottom edges are active.
    QCOMPARE(manual_selection(QPoint(250, 250), QPoint(595, 503), bounds, windows),
             QRect(QPoint(250, 250), QPoint(599, 499)));
    // Dragged up-left: the start stays where it was even when it is near an edge.
    QCOMPARE(manual_selection(QPoint(597, 497), QPoint(205, 203), bounds, windows),
             QRect(QPoint(200, 200), QPoint(597, 497)));
    // Clipped to the overlay.
    QCOMPARE(manual_selection(QPoint(1900, 1000), QPoint(2500, 1500), bounds, {}),
             QRect(QPoint(1900, 1000), QPoint(1919, 1079)));
}

// A resized edge goes to the pointer itself, not by the distance dragged: the rb corner lands on
// (400, 300), although adding the drag of (250, 150) would give (549, 349). Only a move uses the
// starting point. The 3 px stop keeps a selection at least 4 px wide, here columns 296 to 299.
void TestScreenshotGeometry::drag_data() {
    QTest::addColumn<SelectionHandle>("handle");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("expected");
    // Base (100, 100) 200 × 100, dragged from (150, 150).
    QTest::newRow("l handle past the right edge stops 3 px short")
        << SelectionHandle::l << QPoint(900, 150) << QRect(QPoint(296, 100), QPoint(299, 199));
    QTest::newRow("t handle above the overlay stops at its edge")
        << SelectionHandle::t << QPoint(150, -50) << QRect(QPoint(100, 0), QPoint(299, 199));
    QTest::newRow("rb corner follows the pointer")
        << SelectionHandle::rb << QPoint(400, 300) << QRect(QPoint(100, 100), QPoint(400, 300));
    QTest::newRow("move against the right edge keeps the width")
        << SelectionHandle::move << QPoint(5000, 150) << QRect(1720, 100, 200, 100);
    QTest::newRow("move against the top-left corner")
        << SelectionHandle::move << QPoint(-500, -500) << QRect(0, 0, 200, 100);
}

void TestScreenshotGeometry::drag() {
    QFETCH(SelectionHandle, handle);
    QFETCH(QPoint, pointer);
    QFETCH(QRect, expected);
    QCOMPARE(drag_selection(handle, QRect(100, 100, 200, 100), QPoint(150, 150), pointer,
                            QRect(0, 0, 1920, 1080), {}),
             expected);
}

// The bar's right side lines up with the selection's right edge, and its top is 8 px below the
// bottom edge: 399 + 8 = 407.
void TestScreenshotGeometry::toolbar_placement_data() {
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QPoint>("expected");
    // A 600 × 52 tool bar on a 1920 × 1080 overlay.
    QTest::newRow("right-aligned under the selection")
        << QRect(700, 100, 400, 300) << QPoint(1099 - 600, 407);
    // The selection's bottom edge is 1059, so a bar below it would start at 1067 and end past
    // 1080.
    QTest::newRow("ending 20 px above the bottom goes above")
        << QRect(700, 500, 400, 560) << QPoint(499, 500 - 52 - 8);
    QTest::newRow("never left of 8 px") << QRect(0, 100, 100, 100) << QPoint(8, 207);
    QTest::newRow("never beyond the right edge") << QRect(1800, 100, 120, 100) << QPoint(1920 - 600 - 8, 207);
    // Below does not fit, and above would give 20 - 52 - 8 = -40, so y falls back to 8. The x
    // value is 1919 - 600 = 1319, limited to 1312 to keep 8 px free on the right.
    QTest::newRow("no room above or below: at the top") << QRect(0, 20, 1920, 1050) << QPoint(1312, 8);
}

void TestScreenshotGeometry::toolbar_placement() {
    QFETCH(QRect, selection);
    QFETCH(QPoint, expected);
    QCOMPARE(toolbar_position(selection, QSize(600, 52), QSize(1920, 1080)), expected);
}

// The label is 24 px high and sits 3 px above the selection: 100 - 24 - 3 = 73. With the selection
// at y 10 that would be -17, so it stops at 0 and overlaps the selection.
void TestScreenshotGeometry::size_label_keeps_to_the_top_edge() {
    QCOMPARE(size_label_rect(QRect(40, 100, 10, 10)), QRect(40, 73, 150, 24));
    QCOMPARE(size_label_rect(QRect(40, 10, 10, 10)), QRect(40, 0, 150, 24));
}

// Scaled sizes are cut to whole pixels, not rounded: 914 × 4 / 3 = 1218.67 becomes 1218, and 100 ×
// 0.456 = 45.6 becomes 45. Centring happens inside the room, so x is 48 + (1824 - 1218) / 2 = 351.
void TestScreenshotGeometry::edit_picture_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");
    // 1920 × 1080: room 1824 × 914. 4000 × 3000 scales to 1218 × 914.
    QTest::newRow("large picture fits, centred, 48 px down")
        << QSize(4000, 3000) << QRect(351, 48, 1218, 914);
    QTest::newRow("small picture is never enlarged") << QSize(400, 300) << QRect(760, 355, 400, 300);
    QTest::newRow("wide picture") << QSize(4000, 100) << QRect(48, 482, 1824, 45);
}

void TestScreenshotGeometry::edit_picture() {
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    QCOMPARE(edit_picture_rect(picture, QSize(1920, 1080)), expected);
}

// The 3 × 3 rectangle contains (21, 21) and is the smallest, yet it is passed over as too small to
// be a useful target. A repeated rectangle does not change the answer, and a point outside all of
// them gives a null rectangle.
void TestScreenshotGeometry::smallest_containing_rect() {
    const QList<QRect> rects{QRect(0, 0, 500, 500), QRect(10, 10, 100, 100), QRect(20, 20, 3, 3),
                             QRect(10, 10, 100, 100).translated(0, 0)};
    QCOMPARE(smallest_containing(rects, QPoint(21, 21)), QRect(10, 10, 100, 100));
    QCOMPARE(smallest_containing(rects, QPoint(300, 300)), QRect(0, 0, 500, 500));
    QVERIFY(smallest_containing(rects, QPoint(600, 600)).isNull());
}

// The picture covers the bounding box of both screens, 160 × 100, so areas belonging to neither
// must be filled. Layers use desktop coordinates and are drawn after the screens; the popup covers
// x 95 to 104 across the seam at 100.
void TestScreenshotGeometry::desktop_of_two_screens_at_different_heights() {
    QImage left(100, 80, QImage::Format_RGB32);
    left.fill(Qt::red);
    QImage right(60, 50, QImage::Format_RGB32);
    right.fill(Qt::blue);
    QImage popup(10, 10, QImage::Format_ARGB32);
    popup.fill(Qt::green);
    const DesktopPicture desktop = compose_desktop(
        {{QRect(0, 20, 100, 80), left}, {QRect(100, 0, 60, 50), right}}, {{QRect(95, 30, 10, 10), popup}});
    QCOMPARE(desktop.virtual_geometry, QRect(0, 0, 160, 100));
    QCOMPARE(desktop.snapshot.size(), QSize(160, 100));
    QCOMPARE(desktop.snapshot.pixelColor(5, 5), QColor(Qt::black));    // above the lower screen
    QCOMPARE(desktop.snapshot.pixelColor(150, 90), QColor(Qt::black)); // below the higher one
    QCOMPARE(desktop.snapshot.pixelColor(5, 25), QColor(Qt::red));
    QCOMPARE(desktop.snapshot.pixelColor(150, 5), QColor(Qt::blue));
    QCOMPARE(desktop.snapshot.pixelColor(96, 31), QColor(Qt::green)); // the layer spans both screens
    QCOMPARE(desktop.snapshot.pixelColor(104, 39), QColor(Qt::green));
}

void TestScreenshotGeometry::high_dpi_grab_is_shrunk_to_logical_pixels() {
    // A 2x screen grabs 400 × 200 device pixels for 200 × 100 logical ones; a failed grab stays black.
    QImage grab(400, 200, QImage::Format_RGB32);
    grab.fill(Qt::white);
    // The two colours tell shrinking from cropping: snapshot pixel 150 comes from grab column 300,
    // which is green, while an unscaled copy would show white there.
    for (int y = 0; y < 200; ++y)
        for (int x = 200; x < 400; ++x)
            grab.setPixelColor(x, y, Qt::darkGreen);
    const DesktopPicture desktop =
        compose_desktop({{QRect(-200, 0, 200, 100), grab}, {QRect(0, 0, 300, 100), QImage()}});
    // The desktop starts at x -200, so snapshot x is desktop x plus 200. The screen without a grab
    // still counts towards the size and fills columns 200 to 499.
    QCOMPARE(desktop.virtual_geometry, QRect(-200, 0, 500, 100));
    QCOMPARE(desktop.snapshot.size(), QSize(500, 100));
    QCOMPARE(desktop.snapshot.pixelColor(50, 50), QColor(Qt::white));
    QCOMPARE(desktop.snapshot.pixelColor(150, 50), QColor(Qt::darkGreen));
    QCOMPARE(desktop.snapshot.pixelColor(300, 50), QColor(Qt::black));
}

void TestScreenshotGeometry::single_screen_grab_is_the_picture_with_layers_on_top() {
    QImage grab(200, 100, QImage::Format_ARGB32);
    grab.fill(Qt::blue);
    QImage popup(10, 10, QImage::Format_ARGB32);
    popup.fill(QColor(0, 255, 0, 128));
    const DesktopPicture desktop =
        compose_desktop({{QRect(-200, 50, 200, 100), grab}}, {{QRect(-195, 55, 10, 10), popup}});
    QCOMPARE(desktop.virtual_geometry, QRect(-200, 50, 200, 100));
    // These are formats QPainter draws on efficiently, so the ARGB32 grab has to be converted
    // before the layer goes on top.
    QVERIFY(desktop.snapshot.format() == QImage::Format_RGB32 ||
            desktop.snapshot.format() == QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(desktop.snapshot.pixelColor(0, 0), QColor(Qt::blue));
    // The popup starts at snapshot (5, 5), so (6, 6) is inside it. Half-transparent green over
    // blue leaves about 128 of each; the loose bounds allow for blending rounding.
    const QColor blended = desktop.snapshot.pixelColor(6, 6);
    QVERIFY(blended.green() > 100 && blended.blue() > 100);
    QCOMPARE(grab.pixelColor(6, 6), QColor(Qt::blue)); // the caller's picture is not drawn on
}

// A screen with an empty rectangle adds nothing even when it has a valid image. The oversized
// desktop would be 10 billion pixels, about 40 GB at 4 bytes each.
void TestScreenshotGeometry::nothing_to_capture_gives_no_picture() {
    QVERIFY(compose_desktop({}).is_null());
    QVERIFY(compose_desktop({{QRect(), QImage(10, 10, QImage::Format_RGB32)}}).is_null());
    // A desktop too large to hold is refused rather than allocated.
    QVERIFY(compose_desktop({{QRect(0, 0, 100000, 100000), QImage()}}).is_null());
}

// Starts a GUI application when Qt Gui is linked, so the tests need a usable platform plugin, such
// as offscreen on a machine without a display.
QTEST_MAIN(TestScreenshotGeometry)
#include "tst_screenshot_geometry.moc"

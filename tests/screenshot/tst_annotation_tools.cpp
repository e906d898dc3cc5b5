/*
 * Exercises the annotation tools, the layer that stores and paints their results, and the sticker
 * geometry on in-memory images, without opening a window. A tool turns press, move and release
 * into a draft Annotation, which stays outside the layer until append() stores it as one undo
 * step. Edits to a stored annotation take another path: set_live() replaces it in place, then
 * commit() gets a copy of the list taken before the edit and records a step if something differs.
 * Each test builds its own layers and pictures, so no state passes from one to the next.
 */
#include "screenshot/annotation_layer.h"
#include "screenshot/annotation_tool.h"
#include "screenshot/arrow_tool.h"
#include "screenshot/mosaic_tool.h"
#include "screenshot/screenshot_stickers.h"
#include "screenshot/sticker_geometry.h"

#include <QPainter>
#include <QtTest>

using namespace lintor;

namespace {

// A picture whose every pixel differs from its neighbours, so that any smoothing shows.
QImage noise(const QSize &size) {
    QImage picture(size, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The multiplication wraps modulo 2^32, and the fixed seed gives the same picture on
            // every run. The low bits of such a generator repeat after short periods, so the shift
            // below takes the colour from the upper 24 bits.
            state = state * 1103515245u + 12345u;
            picture.setPixel(x, y, 0xFF000000u | (state >> 8));
        }
    }
    return picture;
}

// Plays a whole drag with a single move step, as if the mouse jumped from one point to the other.
// The result belongs to no layer until the caller appends it.
Annotation drawn(AnnotationKind kind, QPoint from, QPoint to) {
    const AnnotationTool &tool = annotation_tool(kind);
    Annotation draft = tool.press(from);
    tool.move(draft, to);
    tool.release(draft, to);
    return draft;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only supplies the
// rows for the slot it is named after.
class TestAnnotationTools : public QObject {
    Q_OBJECT

private slots:
    void arrow_head_corners_data();
    void arrow_head_corners();
    void strokes_keep_their_points_and_widths();
    void pen_click_is_an_invisible_step_of_its_own();
    void mosaic_pixelates_into_uniform_blocks();
    void fast_mosaic_stroke_leaves_separate_discs();
    void sticker_geometry_data();
    void sticker_geometry();
    void undo_and_redo_step_through_finished_changes();
    void a_change_that_changes_nothing_is_no_step();
    void history_copies_are_not_changed_by_later_edits();
    void crop_to_opaque_pixels();
};

void TestAnnotationTools::arrow_head_corners_data() {
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<QPoint>("first");
    QTest::addColumn<QPoint>("second");
    // The corners lie 12 back from the tip and 7 to either side: 100 - 12 = 88, then y = 7 and -7.
    // The order counts, because each corner is compared separately: the first is the one a
    // clockwise quarter turn from the arrow's direction on screen, where y grows downwards.
    QTest::newRow("pointing right") << QPoint(0, 0) << QPoint(100, 0) << QPoint(88, 7) << QPoint(88, -7);
    QTest::newRow("pointing down") << QPoint(0, 0) << QPoint(0, 100) << QPoint(-7, 88) << QPoint(7, 88);
    // With no direction to follow, the head is that of an arrow pointing right: 5 - 12 = -7, and 5
    // + 7 = 12 or 5 - 7 = -2.
    QTest::newRow("zero length still has a head")
        << QPoint(5, 5) << QPoint(5, 5) << QPoint(-7, 12) << QPoint(-7, -2);
}

void TestAnnotationTools::arrow_head_corners() {
    QFETCH(QPoint, start);
    QFETCH(QPoint, end);
    QFETCH(QPoint, first);
    QFETCH(QPoint, second);
    const auto corners = ArrowTool::head_corners(start, end);
    QCOMPARE(corners.first, first);
    QCOMPARE(corners.second, second);
}

void TestAnnotationTools::strokes_keep_their_points_and_widths() {
    const Annotation pen = drawn(AnnotationKind::pen, QPoint(1, 1), QPoint(30, 40));
    QCOMPARE(pen.width, 4);
    // One point comes from the press and one from the move; the release at the same place must not
    // add a third.
    QCOMPARE(pen.points, (QList<QPoint>{QPoint(1, 1), QPoint(30, 40)}));
    QCOMPARE(pen.color, ANNOTATION_COLOR);
    const Annotation rect = drawn(AnnotationKind::rect, QPoint(50, 60), QPoint(10, 20));
    QCOMPARE(rect.width, 3);
    QVERIFY(rect.points.isEmpty());
    // The drag ran up and to the left, yet rect() has to give the top-left corner first. Built
    // from two points, a QRect includes both, so this one is 41 × 41.
    QCOMPARE(rect.rect(), QRect(QPoint(10, 20), QPoint(50, 60)));
    // A release adds no point to a stroke.
    const AnnotationTool &mosaic = annotation_tool(AnnotationKind::mosaic);
    Annotation stroke = mosaic.press(QPoint(5, 5));
    mosaic.release(stroke, QPoint(9, 9));
    QCOMPARE(stroke.points.size(), 1);
    // The release still moves the end, even though the list of points stays as it was.
    QCOMPARE(stroke.end, QPoint(9, 9));
}

void TestAnnotationTools::pen_click_is_an_invisible_step_of_its_own() {
    AnnotationLayer layer;
    const AnnotationTool &pen = annotation_tool(AnnotationKind::pen);
    Annotation click = pen.press(QPoint(20, 20));
    pen.release(click, QPoint(20, 20));
    layer.append(click);
    QImage before(64, 64, QImage::Format_RGB32);
    before.fill(Qt::white);
    // The two images share their pixels until the painter opens on this one and detaches it, so
    // `before` stays white for the comparison.
    QImage after = before;
    QPainter painter(&after);
    layer.paint(painter, QRect(0, 0, 64, 64), {});
    painter.end();
    QCOMPARE(after, before);
    // Invisible or not, the click is stored and takes one undo to remove.
    QCOMPARE(layer.annotations().size(), 1);
    layer.history().undo();
    QVERIFY(layer.annotations().isEmpty());
}

void TestAnnotationTools::mosaic_pixelates_into_uniform_blocks() {
    const QImage source = noise(QSize(120, 72));
    const QImage pixelated = MosaicTool::pixelate(source);
    QCOMPARE(pixelated.size(), source.size());
    // Every 12 × 12 block aligned to the top-left is one colour, and that colour is one of the
    // source's own pixels inside the block: sampled, not averaged, so no detail is left to undo.
    for (int by = 0; by < 72; by += 12) {
        for (int bx = 0; bx < 120; bx += 12) {
            const QRgb colour = pixelated.pixel(bx, by);
            // Gathered over the whole block and checked after it, since a match with any one of
            // the 144 source pixels is enough.
            bool from_block = false;
            for (int y = by; y < by + 12; ++y) {
                for (int x = bx; x < bx + 12; ++x) {
                    QCOMPARE(pixelated.pixel(x, y), colour);
                    from_block = from_block || source.pixel(x, y) == colour;
                }
            }
            QVERIFY(from_block);
        }
    }
    // Smaller than a block: one colour for all.
    const QImage tiny = MosaicTool::pixelate(noise(QSize(5, 7)));
    QCOMPARE(tiny.size(), QSize(5, 7));
    QCOMPARE(tiny.pixel(4, 6), tiny.pixel(0, 0));
    // A null picture has no block to sample and has to come back null.
    QVERIFY(MosaicTool::pixelate(QImage()).isNull());
}

void TestAnnotationTools::fast_mosaic_stroke_leaves_separate_discs() {
    const QImage source = noise(QSize(240, 60));
    AnnotationLayer layer;
    layer.set_snapshot(source);
    const AnnotationTool &mosaic = annotation_tool(AnnotationKind::mosaic);
    Annotation stroke = mosaic.press(QPoint(30, 30));
    mosaic.move(stroke, QPoint(150, 30)); // one big jump
    mosaic.release(stroke, QPoint(150, 30));
    layer.append(stroke);
    QImage painted = source;
    QPainter painter(&painted);
    layer.paint(painter, source.rect(), {});
    painter.end();
    // The expected pixels come from the whole picture, so the blocks must be aligned to its corner
    // and not to the stroke.
    const QImage pixelated = MosaicTool::pixelate(source);
    QCOMPARE(painted.pixel(30, 30), pixelated.pixel(30, 30));
    QCOMPARE(painted.pixel(150, 30), pixelated.pixel(150, 30));
    QCOMPARE(painted.pixel(39, 30), pixelated.pixel(39, 30)); // inside the 12 px radius
    // Between the discs the picture is untouched: points are not joined.
    for (int x = 45; x < 135; ++x)
        QCOMPARE(painted.pixel(x, 30), source.pixel(x, 30));
}

// The argument column depends on the operation: unused for "place", a point for "move" and
// "resize", and the wheel delta in y for "wheel".
void TestAnnotationTools::sticker_geometry_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QRect>("sticker");
    QTest::addColumn<QPoint>("argument");
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QRect>("expected");
    const QRect big(0, 0, 1000, 1000);
    // The width is the tighter limit: 120 / 300 = 0.4 against 400 / 200 = 2, so the height is 200
    // × 0.4 = 80 and the top is 100 + (400 - 80) / 2 = 260.
    QTest::newRow("300 × 200 into 120 × 400 becomes 120 × 80, centred")
        << "place" << QRect(0, 0, 300, 200) << QPoint() << QRect(100, 100, 120, 400)
        << QRect(100, 260, 120, 80);
    QTest::newRow("never larger than 160")
        << "place" << QRect(0, 0, 500, 500) << QPoint() << big << QRect(420, 420, 160, 160);
    QTest::newRow("never enlarged beyond its picture")
        << "place" << QRect(0, 0, 40, 20) << QPoint() << big << QRect(480, 490, 40, 20);
    // The target is far outside, so the position is clamped to 400 - 50 = 350 and 300 - 50 = 250
    // while the size stays.
    QTest::newRow("moved into the selection's corner")
        << "move" << QRect(100, 100, 50, 50) << QPoint(5000, 5000) << QRect(0, 0, 400, 300)
        << QRect(350, 250, 50, 50);
    // The pointer's x decides: 299 - 100 + 1 = 200 wide, and the height follows the 2:1 ratio. Its
    // y, which would give a height of only 21, has no say.
    QTest::newRow("resize keeps the ratio")
        << "resize" << QRect(100, 100, 100, 50) << QPoint(299, 120) << big << QRect(100, 100, 200, 100);
    QTest::newRow("resize never narrower than 32")
        << "resize" << QRect(100, 100, 100, 100) << QPoint(90, 90) << big << QRect(100, 100, 32, 32);
    // From x = 100 only 110 - 100 = 10 pixels are left, and staying inside the selection outranks
    // the minimum of 32.
    QTest::newRow("less room than 32 limits it") << "resize" << QRect(100, 100, 20, 20) << QPoint(0, 0)
                                                 << QRect(0, 0, 110, 110) << QRect(100, 100, 10, 10);
    // There is room for 300 × 200. The full width needs a height of only 150, so the width is what
    // stops the growth.
    QTest::newRow("resize never leaves the selection")
        << "resize" << QRect(100, 100, 100, 50) << QPoint(900, 900) << QRect(0, 0, 400, 300)
        << QRect(100, 100, 300, 150);
    // A delta of 120 is one notch of a common wheel. The top-left corner stays put and the side
    // grows by 12 %; the next row fits the inverse, 100 / 1.12 = 89.3, cut to 89.
    QTest::newRow("one wheel step up")
        << "wheel" << QRect(10, 10, 100, 100) << QPoint(0, 120) << big << QRect(10, 10, 112, 112);
    QTest::newRow("one wheel step down")
        << "wheel" << QRect(10, 10, 100, 100) << QPoint(0, -120) << big << QRect(10, 10, 89, 89);
}

void TestAnnotationTools::sticker_geometry() {
    QFETCH(QString, operation);
    QFETCH(QRect, sticker);
    QFETCH(QPoint, argument);
    QFETCH(QRect, selection);
    QFETCH(QRect, expected);
    QRect result;
    if (operation == QLatin1String("place"))
        result = initial_sticker_rect(sticker.size(), selection);
    else if (operation == QLatin1String("move"))
        result = moved_sticker(sticker, argument, selection);
    else if (operation == QLatin1String("resize"))
        result = resized_sticker(sticker, argument, selection);
    else
        result = wheel_resized_sticker(sticker, argument.y(), selection);
    QCOMPARE(result, expected);
    // Holds for every row, whatever the operation: no result may reach outside the selection.
    QVERIFY(selection.contains(result));
}

void TestAnnotationTools::undo_and_redo_step_through_finished_changes() {
    AnnotationLayer layer;
    // The spy has to exist before the first append, or it would miss that signal.
    QSignalSpy changed(&layer, &AnnotationLayer::changed);
    layer.append(drawn(AnnotationKind::rect, QPoint(1, 1), QPoint(10, 10)));
    layer.append(drawn(AnnotationKind::arrow, QPoint(1, 1), QPoint(50, 10)));
    layer.append(drawn(AnnotationKind::ellipse, QPoint(5, 5), QPoint(40, 40)));
    QCOMPARE(layer.history().count(), 3);
    QCOMPARE(changed.count(), 3);
    for (int i = 0; i < 3; ++i)
        layer.history().undo();
    QVERIFY(layer.annotations().isEmpty());
    layer.history().undo(); // a fourth undo does nothing
    QVERIFY(layer.annotations().isEmpty());
    layer.history().redo();
    layer.history().redo();
    QCOMPARE(layer.annotations().size(), 2);
    // Redo brings changes back in the order they were made, so the rectangle and the arrow return
    // while the ellipse is still undone.
    QCOMPARE(layer.annotations()[1].kind, AnnotationKind::arrow);
    // Deleting is one step too; clearing forgets the history.
    layer.remove(0);
    QCOMPARE(layer.annotations().size(), 1);
    layer.history().undo();
    QCOMPARE(layer.annotations().size(), 2);
    layer.clear();
    QVERIFY(layer.annotations().isEmpty());
    QVERIFY(!layer.history().canUndo());
    layer.remove(7); // out of range: nothing
    layer.set_live(-1, Annotation());
    QVERIFY(layer.annotations().isEmpty());
}

void TestAnnotationTools::a_change_that_changes_nothing_is_no_step() {
    AnnotationLayer layer;
    Annotation sticker;
    sticker.kind = AnnotationKind::sticker;
    sticker.start = QPoint(10, 10);
    sticker.end = QPoint(59, 59);
    sticker.sticker_id = QStringLiteral("1088");
    layer.append(sticker);
    layer.append(drawn(AnnotationKind::pen, QPoint(1, 1), QPoint(3, 3)));
    // A click on a sticker: the drag starts and ends on the same rectangle.
    const QList<Annotation> before = layer.annotations();
    // Live changes record nothing by themselves. Here the replacement equals what is stored, so
    // commit() finds the list the same as `before` and adds no step: the count stays at the two
    // appends.
    layer.set_live(0, sticker);
    layer.commit(before);
    QCOMPARE(layer.history().count(), 2);
    // The undo removes the previous change (the pen stroke), not the click.
    layer.history().undo();
    QCOMPARE(layer.annotations().size(), 1);
    QCOMPARE(layer.annotations()[0].kind, AnnotationKind::sticker);
}

// Moves one sticker twice, from (10, 10) to (110, 10) to (110, 110), then walks back. If a
// recorded step shared its data with the live list, the second move would alter it and the undos
// would land in the wrong place.
void TestAnnotationTools::history_copies_are_not_changed_by_later_edits() {
    AnnotationLayer layer;
    Annotation sticker;
    sticker.kind = AnnotationKind::sticker;
    sticker.start = QPoint(10, 10);
    sticker.end = QPoint(59, 59);
    layer.append(sticker);
    const QList<Annotation> before = layer.annotations();
    Annotation moved = sticker;
    moved.start += QPoint(100, 0);
    moved.end += QPoint(100, 0);
    layer.set_live(0, moved);
    layer.commit(before);
    Annotation again = moved;
    again.start += QPoint(0, 100);
    again.end += QPoint(0, 100);
    layer.set_live(0, again);
    // The state before the second move is built by hand here; it equals the layer's list after the
    // first commit.
    layer.commit(QList<Annotation>{moved});
    layer.history().undo();
    QCOMPARE(layer.annotations()[0].start, QPoint(110, 10));
    layer.history().undo();
    QCOMPARE(layer.annotations()[0].start, QPoint(10, 10));
}

// Alpha 1 is the smallest value above fully transparent, so even the faintest pixel must count as
// content. Columns 12 to 20 and rows 5 to 9, ends included, make 9 × 5.
void TestAnnotationTools::crop_to_opaque_pixels() {
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 5; y <= 9; ++y)
        for (int x = 12; x <= 20; ++x)
            picture.setPixelColor(x, y, QColor(0, 0, 0, 1));
    QCOMPARE(crop_to_opaque(picture).size(), QSize(9, 5));
    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // With no opaque pixel there is nothing to crop to, and the picture keeps its size instead of
    // shrinking to nothing.
    QCOMPARE(crop_to_opaque(clear).size(), QSize(8, 8));
    // This format has no alpha channel, so the size must stay whatever the pixels hold; they are
    // left unset.
    QImage opaque(8, 8, QImage::Format_RGB32);
    QCOMPARE(crop_to_opaque(opaque).size(), QSize(8, 8));
}

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included below it.
QTEST_MAIN(TestAnnotationTools)
#include "tst_annotation_tools.moc"

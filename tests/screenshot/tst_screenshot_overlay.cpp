/*
 * Drives a ScreenshotOverlay with synthetic mouse, wheel and key events over a sample desktop and
 * checks how it selects, annotates, saves, sends and closes. make_overlay() builds the overlay
 * around a fake snap source, through which a test decides which windows and elements are found
 * under the pointer. A typical test locks a region with select_region(), acts through the tool
 * bar, the keys or a public call, and reads the outcome from signal spies that were set up
 * beforehand. The overlays share one ScreenshotActivity, which init() switches on before each test
 * and the end of an overlay switches off. Rendered pictures are written to disk only when
 * LINTOR_SCREENSHOT_RENDER_DIR names a folder.
 */
#include "overlay_fixture.h"

#include "common/screenshot_activity.h"
#include "screenshot/screenshot_overlay.h"
#include "screenshot/screenshot_sticker_palette.h"
#include "screenshot/screenshot_stickers.h"
#include "screenshot/screenshot_toolbar.h"
#include "screenshot/sticker_geometry.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include <unistd.h>

using namespace lintor;
using namespace lintor::test;

// Lets the export test carry the tool in a data column, which passes through QVariant.
Q_DECLARE_METATYPE(lintor::ScreenshotTool)

namespace {

// A sticker picture of our own for the tests: a rounded badge with a transparent margin.
QImage test_sticker() {
    // The badge is 200 × 120 and leaves a transparent margin of 10 px on each side, so that the
    // crop at the end has something to remove.
    QImage picture(220, 140, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x8B, 0x5E, 0x3C));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRect(10, 10, 200, 120), 40, 40);
    painter.setBrush(QColor(0xFF, 0xF7, 0xF4));
    painter.drawEllipse(QRect(50, 40, 30, 30));
    painter.drawEllipse(QRect(140, 40, 30, 30));
    painter.end();
    return crop_to_opaque(picture);
}

// The program's screenshot state, which the tests start and every overlay ends.
ScreenshotActivity &activity() {
    // Created on first use and kept until the program ends, so the plain pointer that each overlay
    // receives stays valid for as long as the overlay does.
    static ScreenshotActivity shared;
    return shared;
}

// The overlay owns the snap source, and snap is only a view of it, valid while overlay lives.
// Closing the overlay does not destroy it, so a test can still read the snap source's counters
// afterwards.
struct Harness {
    std::unique_ptr<ScreenshotOverlay> overlay;
    FakeSnapSource *snap = nullptr;
};

// A non-null source opens the overlay in edit mode on that picture, and can_send false stands for
// having no partner to send to. An empty window list leaves nothing to highlight or snap to, for
// tests that need the raw coordinates.
Harness make_overlay(const DesktopPicture &desktop = sample_desktop(), bool can_send = true,
                     const QImage &source = QImage(), QList<QRect> windows = {WINDOW_A, WINDOW_B},
                     bool packaged_stickers = false) {
    Harness harness;
    auto snap = std::make_unique<FakeSnapSource>(std::move(windows));
    // Taken before the move into the options, which leaves the local pointer empty.
    harness.snap = snap.get();
    ScreenshotOverlayOptions options;
    options.source = source;
    options.can_send = can_send;
    options.snap_source = std::move(snap);
    options.activity = &activity();
    // The two ids map to a drawn picture, so these tests do not depend on the packaged files. The
    // sticker test counts on 783 not being among them. With packaged_stickers the option keeps its
    // default value.
    if (!packaged_stickers)
        options.stickers = QHash<QString, QImage>{{QStringLiteral("1088"), test_sticker()},
                                                  {QStringLiteral("1611"), test_sticker()}};
    harness.overlay = std::make_unique<ScreenshotOverlay>(desktop, std::move(options));
    harness.overlay->show();
    return harness;
}

// Spans x 200 to 799 and y 150 to 549. The shapes in draw_with() lie inside it, so they need no
// clipping at its edges.
const QRect SELECTION(200, 150, 600, 400);

// QRect's bottomRight() is the last pixel inside, and the overlay includes the pixel under the
// pointer too. A drag from (200, 150) to (799, 549) therefore gives exactly 600 × 400.
void select_region(ScreenshotOverlay *overlay, const QRect &region = SELECTION) {
    drag(overlay, region.topLeft(), region.bottomRight());
}

// Where the overlay's frame and handles (6 px squares with a 2 px outline) end and the picture
// alone shows.
QRect inner(const QRect &selection) {
    // For a selection of 600 × 400 this leaves 588 × 388.
    return selection.adjusted(6, 6, -6, -6);
}

// Does nothing unless the environment names a folder, so a normal run writes no files. A failed
// save marks the test as failed but leaves only this helper; the caller carries on.
void save_render(const QImage &picture, const QString &name) {
    const QString folder = qEnvironmentVariable("LINTOR_SCREENSHOT_RENDER_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QVERIFY(picture.save(folder + QChar('/') + name + QStringLiteral(".png")));
}

// The shown overlay's pixels inside the selection against the exported picture's.
void compare_with_export(ScreenshotOverlay *overlay, const QString &render_name) {
    // grab() also paints the child widgets, so neither the tool bar nor the palette may cover the
    // compared area. Both sides are converted to RGB32, so a difference in format or alpha alone
    // does not count. The copies below treat widget and image coordinates as equal, which needs a
    // device pixel ratio of 1.
    const QImage shown = overlay->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage exported = overlay->selected_picture().convertToFormat(QImage::Format_RGB32);
    save_render(shown, render_name);
    QCOMPARE(exported.size(), overlay->selection().size());
    const QRect area = inner(overlay->selection());
    const QImage shown_part = shown.copy(area);
    // The exported picture has its origin at the selection's corner: for SELECTION, overlay pixel
    // (206, 156) is exported pixel (6, 6).
    const QImage exported_part = exported.copy(area.translated(-overlay->selection().topLeft()));
    // Counting the mismatches instead of stopping at the first makes the failure message show
    // whether one pixel or a whole region is wrong.
    int differing = 0;
    for (int y = 0; y < shown_part.height(); ++y)
        for (int x = 0; x < shown_part.width(); ++x)
            differing += shown_part.pixel(x, y) != exported_part.pixel(x, y);
    QCOMPARE(differing, 0);
}

// Draws one annotation with the given tool at fixed overlay coordinates. It needs a locked
// selection, or edit mode, around those points. The tool stays active afterwards, and a sticker
// stays selected with its frame, so a caller that compares pixels first switches to none.
void draw_with(ScreenshotOverlay *overlay, ScreenshotTool tool) {
    overlay->toolbar()->select_tool(tool);
    switch (tool) {
    case ScreenshotTool::rect:
        drag(overlay, QPoint(260, 200), QPoint(480, 330));
        break;
    case ScreenshotTool::ellipse:
        drag(overlay, QPoint(500, 220), QPoint(700, 360));
        break;
    case ScreenshotTool::arrow:
        drag(overlay, QPoint(300, 480), QPoint(560, 390));
        break;
    case ScreenshotTool::pen: {
        press(overlay, QPoint(600, 420));
        // Forty moves of 4 px follow a sine wave of up to 30 px around y 420 and end at x 760,
        // where the button is released. This gives a curved stroke with many points instead of a
        // straight line.
        for (int i = 1; i <= 40; ++i)
            drag_to(overlay, QPoint(600 + i * 4, 420 + int(30 * std::sin(i / 4.0))));
        release(overlay, QPoint(760, 420));
        break;
    }
    case ScreenshotTool::mosaic: {
        // Across the text of the second window.
        press(overlay, QPoint(640, 250));
        // Thirty diagonal steps of 5 px lead from (640, 250) to (790, 400). The export test looks
        // for changed pixels in exactly this square, so the two places must be altered together.
        for (int i = 1; i <= 30; ++i)
            drag_to(overlay, QPoint(640 + i * 5, 250 + i * 5));
        release(overlay, QPoint(790, 400));
        break;
    }
    case ScreenshotTool::sticker:
        // A sticker is placed by a call and not by a drag, and selecting the tool alone adds
        // nothing.
        overlay->add_sticker(QStringLiteral("1088"));
        break;
    case ScreenshotTool::none:
        break;
    }
}

} // namespace

// QtTest runs the private slots in the order declared here. A slot ending in _data fills the table
// for the test of the same name, and init() is called before each test and each row.
class TestScreenshotOverlay : public QObject {
    Q_OBJECT

private slots:
    void init();
    void clicking_a_window_selects_exactly_its_frame_data();
    void clicking_a_window_selects_exactly_its_frame();
    void a_click_without_highlight_is_discarded();
    void dragged_edges_snap_to_the_other_window();
    void stale_element_reports_are_dropped();
    void hostile_reports_and_windows_do_no_harm();
    void handles_resize_and_the_body_moves();
    void escape_cancels_in_every_phase_data();
    void escape_cancels_in_every_phase();
    void right_click_during_a_selection_drag_cancels();
    void closing_from_outside_is_a_cancel();
    void send_hands_over_the_final_picture();
    void send_without_partner_stays_open();
    void a_receiver_that_refuses_keeps_the_tool_open();
    void copy_puts_the_picture_on_the_clipboard();
    void save_writes_a_png_and_remembers_the_folder();
    void a_failed_save_says_why_data();
    void a_failed_save_says_why();
    void png_file_names_data();
    void png_file_names();
    void save_opens_a_dialog_without_waiting();
    void reset_returns_to_selecting();
    void edit_mode_shows_the_picture_selected();
    void exported_picture_equals_what_the_overlay_shows_data();
    void exported_picture_equals_what_the_overlay_shows();
    void stickers_move_resize_and_delete_with_undo();
    void keyboard_undo_and_redo();
    void toolbar_buttons_follow_the_tool();
    void renders_of_each_phase();
    void a_desktop_that_could_not_be_captured_still_closes();
};

void TestScreenshotOverlay::init() {
    // Several tests check that the activity is off once the overlay has ended. That proves
    // something only if it was on before.
    activity().set_active(true);
}

void TestScreenshotOverlay::clicking_a_window_selects_exactly_its_frame_data() {
    QTest::addColumn<QRect>("desktop");
    QTest::newRow("desktop at the origin") << QRect(0, 0, 1280, 800);
    // A screen left of and above the primary one: overlay coordinates start at the virtual corner.
    QTest::newRow("desktop reaching into negative coordinates") << QRect(-200, -100, 1480, 900);
}

void TestScreenshotOverlay::clicking_a_window_selects_exactly_its_frame() {
    QFETCH(QRect, desktop);
    Harness h = make_overlay(sample_desktop(desktop));
    ScreenshotOverlay *overlay = h.overlay.get();
    // Overlay coordinates are desktop coordinates minus the desktop's corner. With the corner at
    // (-200, -100), a desktop point (0, 0) lies at (200, 100) in the overlay.
    const QPoint offset = desktop.topLeft();
    const QPoint inside_b = WINDOW_B.center() - offset;
    hover(overlay, inside_b);
    QCOMPARE(overlay->hover_rect(), WINDOW_B.translated(-offset));
    // The snap source is asked in desktop coordinates, so the offset has to be added back before
    // the request. In the row at the origin a mistake here would not show.
    QCOMPARE(h.snap->requests.last(), WINDOW_B.center());
    press(overlay, inside_b);
    drag_to(overlay, inside_b + QPoint(2, 1)); // a hand's tremble is still a click
    release(overlay, inside_b + QPoint(2, 1));
    // The click takes the highlighted window's full frame, not the few pixels between press and
    // release.
    QCOMPARE(overlay->selection(), WINDOW_B.translated(-offset));
    QVERIFY(overlay->selection_locked());
    QVERIFY(overlay->toolbar()->isVisible());
    QVERIFY(!overlay->hint()->isVisible());
}

void TestScreenshotOverlay::a_click_without_highlight_is_discarded() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    // This point lies outside both windows, so there is no highlight that a click could take.
    hover(overlay, QPoint(1250, 20));
    QVERIFY(overlay->hover_rect().isNull());
    press(overlay, QPoint(1250, 20));
    release(overlay, QPoint(1250, 20));
    QVERIFY(overlay->selection().isEmpty());
    QVERIFY(!overlay->selection_locked());
    QVERIFY(overlay->hint()->isVisible());
    QVERIFY(!overlay->toolbar()->isVisible());
}

void TestScreenshotOverlay::dragged_edges_snap_to_the_other_window() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    // From the gap between the windows towards B's left edge: the right edge lands on it.
    drag(overlay, QPoint(620, 100), QPoint(705, 300));
    // The pointer stops at x 705, and the right edge moves back to the window's left edge. The
    // other three edges have no window edge near them and stay where they were dragged.
    QCOMPARE(overlay->selection(), QRect(QPoint(620, 100), QPoint(WINDOW_B.left(), 300)));
    // Dragging the bottom handle near B's bottom edge snaps it there, inclusive.
    const QPoint bottom((620 + 700) / 2, 300);
    // Released 5 px above the window's bottom edge. QRect's bottom() is the last row inside, so
    // the comparison below would catch a snap that lands one pixel off.
    drag(overlay, bottom, QPoint(bottom.x(), WINDOW_B.bottom() - 5));
    QCOMPARE(overlay->selection().bottom(), WINDOW_B.bottom());
    // The left handle towards A's right edge.
    const QPoint left(620, (100 + WINDOW_B.bottom()) / 2);
    // The left edge is released 6 px to the right of the window's last column and snaps back onto
    // that column.
    drag(overlay, left, QPoint(WINDOW_A.right() + 6, left.y()));
    QCOMPARE(overlay->selection().left(), WINDOW_A.right());
}

void TestScreenshotOverlay::stale_element_reports_are_dropped() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    const QRect button(150, 300, 80, 30);
    hover(overlay, QPoint(160, 310));
    QCOMPARE(overlay->hover_rect(), WINDOW_A);
    // An element report carries the point it was asked for. This one is 240 px across and 90 px
    // down from the pointer, so it describes another place and must not change the highlight.
    h.snap->answer(QPoint(400, 400), {WINDOW_A, button}); // asked for elsewhere: stale
    QCOMPARE(overlay->hover_rect(), WINDOW_A);
    // 10 px across and 5 px down from the pointer. Reports arrive late while the mouse moves, so a
    // point this near has to count, or the highlight would lag behind every small movement.
    h.snap->answer(QPoint(170, 315), {WINDOW_A, button}); // 15 px away: still current
    QCOMPARE(overlay->hover_rect(), button);
    press(overlay, QPoint(160, 310));
    release(overlay, QPoint(160, 310));
    // The click selects the reported element in preference to the window around it.
    QCOMPARE(overlay->selection(), button);
}

void TestScreenshotOverlay::hostile_reports_and_windows_do_no_harm() {
    Harness h = make_overlay(sample_desktop(), true, QImage(),
                             {QRect(-5000, -5000, 2, 2), QRect(100000, 0, 50, 50),
                              QRect(-50, -50, 5000, 5000), QRect(10, 10, 0, 0)});
    ScreenshotOverlay *overlay = h.overlay.get();
    hover(overlay, QPoint(20, 20));
    // The huge window is clipped to the overlay; the others are dropped.
    QCOMPARE(overlay->hover_rect(), QRect(0, 0, 1280, 800));
    // Of these only the last rectangle contains the pointer at (20, 20). It covers -100 to 29 in
    // both directions and is clipped at 0, which leaves 30 × 30. The null, inverted and far-off
    // ones must neither be chosen nor upset the choice.
    h.snap->answer(QPoint(20, 20), {QRect(), QRect(5, 5, -10, -10), QRect(INT_MAX / 2, 0, 10, 10),
                                    QRect(0, 0, 3, 3), QRect(-100, -100, 130, 130)});
    QCOMPARE(overlay->hover_rect(), QRect(0, 0, 30, 30));
    // An empty report takes the element highlight away, and the window below it shows again.
    h.snap->answer(QPoint(20, 20), {});
    QCOMPARE(overlay->hover_rect(), QRect(0, 0, 1280, 800));

    // Coordinates at the ends of int on a desktop that does not start at the origin.
    Harness far =
        make_overlay(sample_desktop(QRect(-200, -100, 1480, 900)), true, QImage(),
                     {QRect(INT_MAX - 5, INT_MAX - 5, 5, 5), QRect(INT_MIN, INT_MIN, 10, 10), WINDOW_A});
    // On this desktop an overlay coordinate is the desktop coordinate plus 200 or 100. Translating
    // INT_MAX - 5 that way overflows an int, so far-off windows have to be handled before or
    // without such a sum.
    hover(far.overlay.get(), WINDOW_A.center() + QPoint(200, 100));
    QCOMPARE(far.overlay->hover_rect(), WINDOW_A.translated(200, 100));
    // The point is as extreme as the rectangles, so measuring its distance from the pointer must
    // not overflow either.
    far.snap->answer(QPoint(INT_MIN, INT_MAX), {QRect(INT_MIN, INT_MIN, 100, 100)});
    // This report is current, but neither rectangle reaches the overlay, so the window stays
    // highlighted.
    far.snap->answer(WINDOW_A.center(), {QRect(INT_MIN, 0, 10, 10), QRect(INT_MAX - 1, INT_MAX - 1, 1, 1)});
    QCOMPARE(far.overlay->hover_rect(), WINDOW_A.translated(200, 100));
}

void TestScreenshotOverlay::handles_resize_and_the_body_moves() {
    // No windows are given, so the edges land exactly where they are dragged and do not snap.
    Harness h = make_overlay(sample_desktop(), true, QImage(), {});
    ScreenshotOverlay *overlay = h.overlay.get();
    select_region(overlay);
    QCOMPARE(overlay->selection(), SELECTION);
    // The left handle dragged past the right edge stops 3 px short of it.
    const QPoint left(SELECTION.left(), (SELECTION.top() + SELECTION.bottom()) / 2);
    press(overlay, left);
    // The tool bar is hidden while a handle is held and returns on release, so it does not sit in
    // the way of the changing selection.
    QVERIFY(!overlay->toolbar()->isVisible());
    drag_to(overlay, QPoint(1200, left.y()));
    release(overlay, QPoint(1200, left.y()));
    // The right edge is at 799, so the left one stops at 796. With both columns counted, the
    // selection is still 4 px wide and cannot turn inside out.
    QCOMPARE(overlay->selection(),
             QRect(QPoint(SELECTION.right() - 3, SELECTION.top()), SELECTION.bottomRight()));
    QVERIFY(overlay->toolbar()->isVisible());
    // The body moved against the right edge keeps its size.
    const QRect narrow = overlay->selection();
    // Without the reset, the next drag would act on the locked selection instead of drawing a new
    // one.
    overlay->reset_selection();
    select_region(overlay, QRect(100, 100, 300, 200));
    // The pointer moves 4750 px, but the selection stops when its last column is 1279: its left
    // edge ends at 1280 - 300 = 980, and neither side shrinks.
    drag(overlay, QPoint(250, 200), QPoint(5000, 200));
    QCOMPARE(overlay->selection(), QRect(1280 - 300, 100, 300, 200));
    Q_UNUSED(narrow);
    // Ending 20 px above the bottom puts the tool bar above the selection.
    overlay->reset_selection();
    select_region(overlay, QRect(QPoint(300, 300), QPoint(900, 779)));
    QVERIFY(overlay->toolbar()->geometry().bottom() < 300);
}

void TestScreenshotOverlay::escape_cancels_in_every_phase_data() {
    // The phases build on each other: from 2 on a region is locked first, and 3 and 4 then add a
    // stroke or a sticker to it.
    QTest::addColumn<int>("phase");
    QTest::newRow("selecting") << 0;
    QTest::newRow("drawing a selection") << 1;
    QTest::newRow("locked") << 2;
    QTest::newRow("drawing a stroke") << 3;
    QTest::newRow("sticker selected") << 4;
}

void TestScreenshotOverlay::escape_cancels_in_every_phase() {
    QFETCH(int, phase);
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy cancelled(overlay, &ScreenshotOverlay::cancelled);
    QSignalSpy sent(overlay, &ScreenshotOverlay::send_requested);
    QSignalSpy completed(overlay, &ScreenshotOverlay::completed);
    // Phases 1 and 3 leave the mouse button down on purpose, so that Escape arrives in the middle
    // of a drag.
    if (phase == 1) {
        press(overlay, QPoint(10, 10));
        drag_to(overlay, QPoint(300, 300));
    } else if (phase >= 2) {
        select_region(overlay);
    }
    if (phase == 3) {
        overlay->toolbar()->select_tool(ScreenshotTool::pen);
        press(overlay, QPoint(300, 300));
        drag_to(overlay, QPoint(320, 330));
    } else if (phase == 4) {
        overlay->add_sticker(QStringLiteral("1088"));
        QVERIFY(overlay->has_selected_sticker());
    }
    QTest::keyClick(overlay, Qt::Key_Escape);
    // Escape ends the tool directly in each phase; it does not first drop the stroke or deselect
    // the sticker.
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(sent.count(), 0);
    QCOMPARE(completed.count(), 0);
    QVERIFY(!overlay->isVisible());
    QCOMPARE(activity().active(), false);
    // At least once, because the shutdown may stop the snap source more than one time.
    QVERIFY(h.snap->stops >= 1);
    // Nothing more comes out of a closed tool.
    overlay->copy_selection();
    // The harness still holds the closed overlay with its selection, so both calls would have
    // something to deliver. They must notice that the tool has ended.
    overlay->send_selection();
    QCOMPARE(sent.count() + completed.count(), 0);
}

void TestScreenshotOverlay::right_click_during_a_selection_drag_cancels() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy cancelled(overlay, &ScreenshotOverlay::cancelled);
    select_region(overlay);
    // The bottom right corner is a resize handle, so this press starts a resize. The right button
    // then goes down while the left one is still held.
    press(overlay, SELECTION.bottomRight());
    drag_to(overlay, SELECTION.bottomRight() + QPoint(40, 40));
    press(overlay, SELECTION.center(), Qt::RightButton);
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!overlay->isVisible());
}

void TestScreenshotOverlay::closing_from_outside_is_a_cancel() {
    Harness h = make_overlay();
    QSignalSpy cancelled(h.overlay.get(), &ScreenshotOverlay::cancelled);
    h.overlay->close();
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(activity().active(), false);
    // The tool ends once: after close() has reported the cancel, a later cancel() must not report
    // it a second time, or the listener would clean up twice.
    h.overlay->cancel();
    QCOMPARE(cancelled.count(), 1);
}

void TestScreenshotOverlay::send_hands_over_the_final_picture() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy sent(overlay, &ScreenshotOverlay::send_requested);
    overlay->send_selection(); // nothing selected yet: nothing to send
    QCOMPARE(sent.count(), 0);
    select_region(overlay);
    draw_with(overlay, ScreenshotTool::rect);
    // Read before the click, because sending closes the tool. The picture contains the drawn
    // rectangle, so the comparison also shows that annotations are sent along.
    const QImage expected = overlay->selected_picture();
    overlay->toolbar()->send_button()->click();
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.first().first().value<QImage>(), expected);
    QCOMPARE(expected.size(), SELECTION.size());
    QVERIFY(!overlay->isVisible());
}

void TestScreenshotOverlay::send_without_partner_stays_open() {
    Harness h = make_overlay(sample_desktop(), false);
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy sent(overlay, &ScreenshotOverlay::send_requested);
    // The tool tip says that sending becomes possible after pairing, and the accessible name says
    // the same to a screen reader.
    QCOMPARE(overlay->toolbar()->send_button()->toolTip(), QStringLiteral("配对后可发送给 TA"));
    QCOMPARE(overlay->toolbar()->send_button()->accessibleName(), QStringLiteral("配对后可发送给 TA"));
    select_region(overlay);
    // The click has no effect beyond the tool itself: no picture goes out, and the selection is
    // not lost by closing.
    overlay->toolbar()->send_button()->click();
    QCOMPARE(sent.count(), 0);
    QVERIFY(overlay->isVisible());
    // Permission can change while the overlay is open, for instance when pairing finishes, and the
    // button's text has to follow at once.
    overlay->set_delivery_allowed(true);
    QCOMPARE(overlay->toolbar()->send_button()->toolTip(), QStringLiteral("发送给 TA"));
}

void TestScreenshotOverlay::a_receiver_that_refuses_keeps_the_tool_open() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    // The slot runs inside the emission, so the refusal is known when the signal returns.
    // send_selection() therefore has to emit first and decide about closing afterwards; closing
    // first would throw the user's work away.
    connect(overlay, &ScreenshotOverlay::send_requested, overlay, [overlay] {
        overlay->set_delivery_allowed(false);
        overlay->show_send_unavailable();
    });
    QSignalSpy cancelled(overlay, &ScreenshotOverlay::cancelled);
    select_region(overlay);
    overlay->send_selection();
    QVERIFY(overlay->isVisible());
    QCOMPARE(cancelled.count(), 0);
    // Copying still works afterwards.
    QSignalSpy completed(overlay, &ScreenshotOverlay::completed);
    // Return completes the screenshot by copying, which does not need a partner.
    QTest::keyClick(overlay, Qt::Key_Return);
    QCOMPARE(completed.count(), 1);
}

void TestScreenshotOverlay::copy_puts_the_picture_on_the_clipboard() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy completed(overlay, &ScreenshotOverlay::completed);
    select_region(overlay);
    draw_with(overlay, ScreenshotTool::arrow);
    const QImage expected = overlay->selected_picture();
    // With a drawing tool still active, the double click would be taken as drawing. With none it
    // means finish and copy.
    overlay->set_active_tool(ScreenshotTool::none);
    double_click(overlay, SELECTION.center());
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.first().first().toString(), QStringLiteral("收好啦，截图已复制"));
    // The clipboard may hand the image back in another pixel format, so both are brought to RGB32
    // before they are compared.
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
             expected.convertToFormat(QImage::Format_RGB32));
}

void TestScreenshotOverlay::save_writes_a_png_and_remembers_the_folder() {
    QTemporaryDir folder;
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy completed(overlay, &ScreenshotOverlay::completed);
    QSignalSpy remembered(overlay, &ScreenshotOverlay::save_directory_changed);
    select_region(overlay);
    // The name has no extension; png_file_name() adds it, which is why the file is looked for as
    // shot.png below.
    overlay->save_to(folder.filePath(QStringLiteral("shot")));
    // save_to() returns before the file is finished. The picture is written in the background, and
    // completed arrives later through the event loop.
    QVERIFY(overlay->saving());
    // While the file is written the tool takes no input.
    QTest::keyClick(overlay, Qt::Key_Escape);
    QVERIFY(overlay->isVisible());
    QTRY_COMPARE(completed.count(), 1);
    const QImage written(folder.filePath(QStringLiteral("shot.png")));
    QCOMPARE(written.size(), SELECTION.size());
    QCOMPARE(remembered.count(), 1);
    // What is remembered is the folder, not the chosen file, so the next dialog can open in the
    // same place.
    QCOMPARE(remembered.first().first().toString(), QFileInfo(folder.path()).absoluteFilePath());
    QCOMPARE(completed.first().first().toString(), QStringLiteral("截图已保存"));
    QVERIFY(!overlay->isVisible());
}

void TestScreenshotOverlay::a_failed_save_says_why_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder that does not exist") << "missing" << QStringLiteral("保存失败：文件夹不存在");
    QTest::newRow("a file where the folder should be")
        << "file-as-folder" << QStringLiteral("保存失败：文件夹不存在");
    QTest::newRow("a folder of the file's name")
        << "folder-as-file" << QStringLiteral("保存失败：已有同名的文件夹");
    QTest::newRow("a folder without write permission")
        << "read-only" << QStringLiteral("保存失败：没有权限写入这个文件夹");
}

void TestScreenshotOverlay::a_failed_save_says_why() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir folder;
    // Writable again at the end, so the folder can go.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    QString chosen;
    if (kind == QLatin1String("missing")) {
        // Two levels are missing, and saving does not create them.
        chosen = folder.filePath(QStringLiteral("missing/sub/shot"));
    } else if (kind == QLatin1String("file-as-folder")) {
        QFile blocker(folder.filePath(QStringLiteral("plain")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // The path leads through a plain file. For the user this is the same as a missing folder,
        // so it gets the same message.
        chosen = folder.filePath(QStringLiteral("plain/shot"));
    } else if (kind == QLatin1String("folder-as-file")) {
        // The chosen name is "shot", and the folder in the way is "shot.png". The clash shows up
        // only if the check uses the name after the extension has been added.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("shot.png")));
        chosen = folder.filePath(QStringLiteral("shot"));
    } else if (kind == QLatin1String("read-only")) {
        // Root passes the mode bits; the kernel's own file system refuses new files to everyone.
        if (::geteuid() == 0) {
            chosen = QStringLiteral("/sys/kernel/shot");
        } else {
            QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
            chosen = folder.filePath(QStringLiteral("shot"));
        }
    }
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy completed(overlay, &ScreenshotOverlay::completed);
    QSignalSpy failed(overlay, &ScreenshotOverlay::save_failed);
    select_region(overlay);
    overlay->save_to(chosen);
    // Waits for the end of the attempt and not for the signal, so it works whether the failure is
    // found at once or only during writing.
    QTRY_VERIFY(!overlay->saving());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), message);
    // Beside the save button, where the user looks.
    QVERIFY(overlay->notice()->isVisible());
    QCOMPARE(overlay->notice()->text(), message);
    QCOMPARE(completed.count(), 0);
    QVERIFY(overlay->isVisible());
    // The same tool saves once the place is right.
    QTemporaryDir good;
    // Selection and overlay survived the failure, so the second attempt needs no new selection.
    overlay->save_to(good.filePath(QStringLiteral("shot")));
    QTRY_COMPARE(completed.count(), 1);
}

void TestScreenshotOverlay::png_file_names_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no extension") << "/tmp/a"
                                  << "/tmp/a.png";
    QTest::newRow("upper-case extension stays") << "/tmp/a.PNG"
                                                << "/tmp/a.PNG";
    QTest::newRow("another extension gets .png") << "/tmp/a.jpg"
                                                 << "/tmp/a.jpg.png";
}

void TestScreenshotOverlay::png_file_names() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    // The suffix is compared without regard to case and .png is appended, not exchanged. The
    // user's "a.jpg" is kept readable in "a.jpg.png" and the content still matches the last
    // extension.
    QCOMPARE(ScreenshotOverlay::png_file_name(chosen), expected);
}

void TestScreenshotOverlay::save_opens_a_dialog_without_waiting() {
    QTemporaryDir folder;
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy completed(overlay, &ScreenshotOverlay::completed);
    select_region(overlay);
    // keyClick() returns while the dialog is still open. A dialog run with its own waiting loop
    // would block the test here.
    QTest::keyClick(overlay, Qt::Key_S, Qt::ControlModifier);
    auto *dialog = overlay->findChild<QFileDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("保存截图"));
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("PNG 图片 (*.png)")});
    // Cancelling leaves the tool open.
    dialog->reject();
    QCOMPARE(completed.count(), 0);
    QVERIFY(overlay->isVisible());
    // A dialog still open when the tool is cancelled goes with it.
    overlay->save_selection();
    // The pointer clears itself if the dialog is deleted, so it can be checked after the cancel.
    QPointer<QFileDialog> again;
    // The rejected dialog may still exist as a hidden child, so the new one is recognised by being
    // visible.
    for (QFileDialog *candidate : overlay->findChildren<QFileDialog *>())
        if (candidate->isVisible())
            again = candidate;
    QVERIFY(again && again->isVisible());
    overlay->cancel();
    // Either outcome is fine: the dialog has been deleted, or it is still waiting for deletion but
    // hidden.
    QVERIFY(!again || !again->isVisible());
    QCOMPARE(completed.count(), 0);
}

void TestScreenshotOverlay::reset_returns_to_selecting() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    select_region(overlay);
    draw_with(overlay, ScreenshotTool::mosaic);
    overlay->toolbar()->select_tool(ScreenshotTool::pen);
    overlay->toolbar()->reset_button()->click();
    QVERIFY(overlay->selection().isEmpty());
    QVERIFY(!overlay->selection_locked());
    QVERIFY(overlay->annotations().annotations().isEmpty());
    // The undo history goes as well. Otherwise an undo after the reset could bring back strokes
    // that belonged to the old selection.
    QVERIFY(!overlay->annotations().history().canUndo());
    QCOMPARE(overlay->active_tool(), ScreenshotTool::none);
    // The sticker has a button of its own and is not in this list.
    for (ScreenshotTool tool : {ScreenshotTool::rect, ScreenshotTool::ellipse, ScreenshotTool::arrow,
                                ScreenshotTool::pen, ScreenshotTool::mosaic})
        QVERIFY(!overlay->toolbar()->tool_button(tool)->isChecked());
    QVERIFY(overlay->hint()->isVisible());
    QCOMPARE(h.snap->forgets, 1);
}

void TestScreenshotOverlay::edit_mode_shows_the_picture_selected() {
    QImage source(4000, 3000, QImage::Format_RGB32);
    source.fill(QColor(0x6C, 0x8E, 0xBF));
    Harness h = make_overlay(sample_desktop(QRect(0, 0, 1920, 1080)), true, source);
    ScreenshotOverlay *overlay = h.overlay.get();
    QVERIFY(overlay->edit_mode());
    // The 4:3 picture is scaled to 1218 × 914, which keeps its shape to within a pixel. It is
    // centred across, (1920 - 1218) / 2 = 351, but sits high: 48 rows are free above it and 118
    // below, where the tool bar has room.
    QCOMPARE(overlay->selection(), QRect(351, 48, 1218, 914));
    QVERIFY(overlay->selection_locked());
    QVERIFY(overlay->toolbar()->isVisible());
    // No handles: an edge press neither moves nor resizes.
    drag(overlay, QPoint(351, 500), QPoint(600, 500));
    QCOMPARE(overlay->selection(), QRect(351, 48, 1218, 914));
    overlay->reset_selection();
    // In edit mode a reset has no desktop selection to go back to, so the whole picture stays
    // selected.
    QCOMPARE(overlay->selection(), QRect(351, 48, 1218, 914));
    QVERIFY(overlay->toolbar()->isVisible());
    QSignalSpy completed(overlay, &ScreenshotOverlay::completed);
    overlay->copy_selection();
    // The text speaks of a picture here, where the copy of a desktop selection speaks of a
    // screenshot.
    QCOMPARE(completed.first().first().toString(), QStringLiteral("收好啦，图片已复制"));
}

void TestScreenshotOverlay::exported_picture_equals_what_the_overlay_shows_data() {
    QTest::addColumn<ScreenshotTool>("tool");
    QTest::newRow("rect") << ScreenshotTool::rect;
    QTest::newRow("ellipse") << ScreenshotTool::ellipse;
    QTest::newRow("arrow") << ScreenshotTool::arrow;
    QTest::newRow("pen") << ScreenshotTool::pen;
    QTest::newRow("mosaic") << ScreenshotTool::mosaic;
    QTest::newRow("sticker") << ScreenshotTool::sticker;
}

void TestScreenshotOverlay::exported_picture_equals_what_the_overlay_shows() {
    QFETCH(ScreenshotTool, tool);
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    select_region(overlay);
    draw_with(overlay, tool);
    // A whole drag, however many moves it has, makes one annotation and so one undo step.
    QCOMPARE(overlay->annotations().annotations().size(), 1);
    // Each tool's look with its button checked, as the user sees it.
    save_render(overlay->grab().toImage(), QStringLiteral("tool-") + tool_name(tool));
    overlay->set_active_tool(ScreenshotTool::none); // drops the sticker frame
    compare_with_export(overlay, QStringLiteral("export-check-") + tool_name(tool));
    // What the mosaic shows is pixelated, not the original.
    if (tool == ScreenshotTool::mosaic) {
        const QImage picture = overlay->selected_picture();
        // A second sample desktop serves as the untouched original, which relies on
        // sample_desktop() drawing the same picture each time.
        const QImage original = sample_desktop().snapshot.copy(SELECTION);
        // Moved into the exported picture's coordinates, the square reaches from (440, 100) to
        // (590, 250).
        const QRect stroke = QRect(QPoint(640, 250), QPoint(790, 400)).translated(-SELECTION.topLeft());
        int changed = 0;
        for (int y = stroke.top(); y <= stroke.bottom(); ++y)
            for (int x = stroke.left(); x <= stroke.right(); ++x)
                changed += picture.pixel(x, y) != original.pixel(x, y);
        // The comparison above would also pass if the mosaic did nothing, because both pictures
        // would then show the same untouched text. This check rules that out.
        QVERIFY(changed > 0);
    }
}

void TestScreenshotOverlay::stickers_move_resize_and_delete_with_undo() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy completed(overlay, &ScreenshotOverlay::completed);
    select_region(overlay);
    overlay->add_sticker(QStringLiteral("1088"));
    QCOMPARE(overlay->active_tool(), ScreenshotTool::sticker);
    const QRect placed = overlay->annotations().annotations()[0].rect();
    QCOMPARE(placed.width(), 160);
    QVERIFY(SELECTION.contains(placed));
    QCOMPARE(overlay->annotations().history().count(), 1);
    // A click on it without moving makes no step.
    press(overlay, placed.center());
    release(overlay, placed.center());
    QCOMPARE(overlay->annotations().history().count(), 1);
    // A double click on a selected sticker does not copy.
    double_click(overlay, placed.center());
    QCOMPARE(completed.count(), 0);
    QCOMPARE(overlay->annotations().history().count(), 1);
    // A wheel step grows it by 12 %.
    wheel(overlay, placed.center(), 120);
    // 120 is one notch of a usual mouse wheel. The width of 160 grows to about 179, and the
    // selection is passed along because the sticker has to stay inside it.
    QCOMPARE(overlay->annotations().annotations()[0].rect(), wheel_resized_sticker(placed, 120, SELECTION));
    QVERIFY(overlay->annotations().annotations()[0].rect().width() > placed.width());
    QCOMPARE(overlay->annotations().history().count(), 2);
    // Moving it is one step, and it stays inside the selection.
    const QRect grown = overlay->annotations().annotations()[0].rect();
    // The drag goes 2000 px to the right, far out of the selection. The sticker stops at the
    // selection's last column with its size unchanged, like a moved selection at the screen's
    // edge.
    drag(overlay, grown.center(), grown.center() + QPoint(2000, 0));
    const QRect moved = overlay->annotations().annotations()[0].rect();
    QCOMPARE(moved.right(), SELECTION.right());
    QCOMPARE(moved.size(), grown.size());
    QCOMPARE(overlay->annotations().history().count(), 3);
    // The corner resizes.
    drag(overlay, moved.bottomRight(), moved.bottomRight() - QPoint(100, 60));
    // The corner goes 100 px left and 60 px up, so the sticker must shrink. The exact size is left
    // open, since keeping the proportions decides it.
    QVERIFY(overlay->annotations().annotations()[0].rect().width() < moved.width());
    QCOMPARE(overlay->annotations().history().count(), 4);
    // Delete removes it; undo brings it back.
    QTest::keyClick(overlay, Qt::Key_Delete);
    QVERIFY(overlay->annotations().annotations().isEmpty());
    overlay->undo();
    QCOMPARE(overlay->annotations().annotations().size(), 1);
    // Placing, wheel, move and resize leave four steps to undo. Ten calls go well past the start
    // of the history, which must do no harm.
    for (int i = 0; i < 10; ++i)
        overlay->undo();
    QVERIFY(overlay->annotations().annotations().isEmpty());
    // A sticker that could not be read is not placed.
    overlay->add_sticker(QStringLiteral("783"));
    QVERIFY(overlay->annotations().annotations().isEmpty());
}

void TestScreenshotOverlay::keyboard_undo_and_redo() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    select_region(overlay);
    draw_with(overlay, ScreenshotTool::rect);
    draw_with(overlay, ScreenshotTool::pen);
    draw_with(overlay, ScreenshotTool::ellipse);
    QCOMPARE(overlay->annotations().annotations().size(), 3);
    QTest::keyClick(overlay, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(overlay, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(overlay->annotations().annotations().size(), 1);
    QTest::keyClick(overlay, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(overlay->annotations().annotations().size(), 2);
    // Redo brings back the step undone last, which is the pen stroke drawn second and not the
    // ellipse.
    QCOMPARE(overlay->annotations().annotations()[1].kind, AnnotationKind::pen);
    overlay->toolbar()->undo_button()->click();
    overlay->toolbar()->undo_button()->click();
    // Two annotations are left before these clicks, so the third one finds nothing to undo.
    overlay->toolbar()->undo_button()->click();
    QVERIFY(overlay->annotations().annotations().isEmpty());
}

void TestScreenshotOverlay::toolbar_buttons_follow_the_tool() {
    Harness h = make_overlay();
    ScreenshotOverlay *overlay = h.overlay.get();
    select_region(overlay);
    ScreenshotToolbar *toolbar = overlay->toolbar();
    toolbar->tool_button(ScreenshotTool::arrow)->click();
    QCOMPARE(overlay->active_tool(), ScreenshotTool::arrow);
    QVERIFY(toolbar->tool_button(ScreenshotTool::arrow)->isChecked());
    toolbar->tool_button(ScreenshotTool::pen)->click();
    QVERIFY(!toolbar->tool_button(ScreenshotTool::arrow)->isChecked());
    toolbar->tool_button(ScreenshotTool::pen)->click(); // a second click keeps it
    QVERIFY(toolbar->tool_button(ScreenshotTool::pen)->isChecked());
    // The sticker button opens the palette and clears the tool; a press elsewhere closes it.
    toolbar->sticker_button()->click();
    QVERIFY(overlay->sticker_palette()->isVisible());
    QVERIFY(toolbar->sticker_button()->isChecked());
    QCOMPARE(overlay->active_tool(), ScreenshotTool::none);
    // The palette has to lie wholly above or wholly below the tool bar; which side depends on the
    // room there is.
    QVERIFY(overlay->sticker_palette()->geometry().bottom() < toolbar->geometry().top() ||
            overlay->sticker_palette()->geometry().top() > toolbar->geometry().bottom());
    // This press is outside the palette and outside the selection.
    press(overlay, QPoint(10, 10));
    release(overlay, QPoint(10, 10));
    QVERIFY(!overlay->sticker_palette()->isVisible());
    QVERIFY(!toolbar->sticker_button()->isChecked());
    // Accessible names drop the shortcut in brackets.
    QCOMPARE(toolbar->undo_button()->accessibleName(), QStringLiteral("撤销"));
    QCOMPARE(toolbar->complete_button()->toolTip(), QStringLiteral("完成并复制（Enter）"));
}

void TestScreenshotOverlay::renders_of_each_phase() {
    // With the packaged stickers: the palette shows all four, in their order, cropped to their
    // opaque pixels.
    Harness h = make_overlay(sample_desktop(), true, QImage(), {WINDOW_A, WINDOW_B}, true);
    // findChildren() returns the buttons in the order they were added to the palette, so the
    // comparison checks the order as well as the texts.
    QStringList titles;
    for (QToolButton *button : h.overlay->sticker_palette()->findChildren<QToolButton *>())
        titles << button->text();
    QCOMPARE(titles, (QStringList{"看这里", "夸夸", "抱抱", "生气"}));
    for (const ScreenshotSticker &sticker : SCREENSHOT_STICKERS()) {
        const QImage picture = load_sticker_picture(sticker.id);
        QVERIFY2(!picture.isNull(), qPrintable(sticker.id));
        // Cropping again changes nothing, which shows that the loaded picture already has no
        // transparent border.
        QCOMPARE(crop_to_opaque(picture).size(), picture.size());
    }
    ScreenshotOverlay *overlay = h.overlay.get();
    save_render(overlay->grab().toImage(), QStringLiteral("1-dimmed"));
    // Dimmed: every pixel darker than the desktop.
    const QImage dimmed = overlay->grab().toImage();
    // One sampled point outside both windows stands for the dimmed desktop.
    const QColor desktop = sample_desktop().snapshot.pixelColor(640, 700);
    QVERIFY(dimmed.pixelColor(640, 700).lightness() < desktop.lightness());

    hover(overlay, WINDOW_A.center());
    save_render(overlay->grab().toImage(), QStringLiteral("2-hover-window"));
    // The render named 3-selecting has to be taken before the release, while the drag is still
    // open.
    press(overlay, QPoint(160, 120));
    drag_to(overlay, QPoint(520, 420));
    save_render(overlay->grab().toImage(), QStringLiteral("3-selecting"));
    release(overlay, QPoint(520, 420));
    save_render(overlay->grab().toImage(), QStringLiteral("4-selected"));
    overlay->toolbar()->sticker_button()->click();
    save_render(overlay->grab().toImage(), QStringLiteral("5-sticker-palette"));
    overlay->toolbar()->sticker_button()->click();
    overlay->reset_selection();

    select_region(overlay);
    // Putting every kind of annotation into one selection also tests them where they overlap: the
    // mosaic stroke starts inside the box of the ellipse, so a difference in stacking between
    // screen and export would show.
    for (ScreenshotTool tool : {ScreenshotTool::mosaic, ScreenshotTool::rect, ScreenshotTool::ellipse,
                                ScreenshotTool::arrow, ScreenshotTool::pen, ScreenshotTool::sticker})
        draw_with(overlay, tool);
    // The selected sticker's frame is drawn on the overlay but not in the export, so it has to go
    // before the two are compared.
    overlay->set_active_tool(ScreenshotTool::none);
    compare_with_export(overlay, QStringLiteral("6-finished-annotation"));
    save_render(overlay->selected_picture(), QStringLiteral("7-exported"));

    QImage source(900, 600, QImage::Format_RGB32);
    source.fill(QColor(0xE8, 0xA8, 0x7C));
    Harness edit = make_overlay(sample_desktop(), true, source);
    draw_with(edit.overlay.get(), ScreenshotTool::arrow);
    save_render(edit.overlay->grab().toImage(), QStringLiteral("8-edit-mode"));
}

void TestScreenshotOverlay::a_desktop_that_could_not_be_captured_still_closes() {
    // An empty DesktopPicture is what a failed capture leaves. The overlay has no area then, so
    // the pointer events below must cope with a desktop of no size.
    Harness h = make_overlay(DesktopPicture{});
    ScreenshotOverlay *overlay = h.overlay.get();
    QSignalSpy cancelled(overlay, &ScreenshotOverlay::cancelled);
    hover(overlay, QPoint(0, 0));
    press(overlay, QPoint(0, 0));
    release(overlay, QPoint(0, 0));
    // With no pixels to cut from, the export is a null image and not a crash.
    QVERIFY(overlay->selected_picture().isNull());
    QTest::keyClick(overlay, Qt::Key_Escape);
    QCOMPARE(cancelled.count(), 1);
}

// The overlay is a widget, so this test needs the full application object that QTEST_MAIN creates.
QTEST_MAIN(TestScreenshotOverlay)
#include "tst_screenshot_overlay.moc"

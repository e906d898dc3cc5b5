// The screenshot tool on a desktop with a top panel: a private Xvfb with the window manager named by
// LINTOR_TEST_WM and a dock of the test's own that reserves the top 27 px (_NET_WM_STRUT_PARTIAL),
// as a desktop panel does. The overlay must lie over the whole screen, panel included, and what it
// shows must be the desktop as grabbed, pixel for pixel; the program's own windows are picked like
// anyone else's.
//
// With LINTOR_RENDER_DIR set, the screen with the overlay open is written there per window manager.
#include "x11_desktop_fixture.h"

#include "desktop_requirement.h"
#include "screenshot/desktop_capture.h"
#include "screenshot/desktop_cover.h"
#include "screenshot/element_snap_source.h"
#include "screenshot/screenshot_overlay.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace lintor;
using namespace lintor::test;

namespace {

X11DesktopFixture *desktop = nullptr;
QString window_manager;

constexpr int PANEL_HEIGHT = 27;
const QRect SCREEN(0, 0, 1280, 800);
const QColor PANEL_COLOUR(0x2E, 0x4A, 0x7A);

// A window of ours with a pattern in which any shift, scaling or dimming shows: a checker of four
// colours in 10 px cells, each cell's colour also depending on its column and row.
class PatternWindow : public QWidget {
public:
    PatternWindow() {
        setWindowTitle(QStringLiteral("pattern"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        for (int y = 0; y < height(); y += 10) {
            for (int x = 0; x < width(); x += 10) {
                const int cell = (x / 10 + y / 10) % 4;
                const QColor colour = QColor::fromHsv(cell * 90, 200, 120 + (x / 10 * 7 + y / 10 * 13) % 130);
                painter.fillRect(QRect(x, y, 10, 10), colour);
            }
        }
    }
};

xcb_window_t create_panel() {
    xcb_connection_t *c = desktop->connection();
    const xcb_window_t panel = xcb_generate_id(c);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const quint32 values[] = {PANEL_COLOUR.rgb() & 0xFFFFFF};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, desktop->root(), 0, 0, quint16(SCREEN.width()),
                      PANEL_HEIGHT, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    const xcb_atom_t dock = desktop->atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, desktop->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                        32, 1, &dock);
    // left, right, top, bottom, then the start and end of each: the top 27 px over the whole width.
    const quint32 strut[12] = {0, 0, PANEL_HEIGHT, 0, 0, 0, 0, 0, 0, quint32(SCREEN.right()), 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, desktop->atom("_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, desktop->atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                        32, 4, strut);
    // Placed by the program, as a panel is: without it openbox centres the window.
    quint32 hints[18] = {};
    hints[0] = 1 | 4; // USPosition | PPosition
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
    xcb_map_window(c, panel);
    xcb_flush(c);
    return panel;
}

// The window's place on the root window as the X server has it (not as Qt believes it).
QRect server_geometry(xcb_window_t window) {
    xcb_connection_t *c = desktop->connection();
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, desktop->root(), 0, 0), nullptr);
    QRect rect;
    if (geometry && origin)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return rect;
}

QImage grab_screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The desktop as the overlay shows it before anything is selected.
QImage dimmed(const QImage &picture) {
    QImage result = picture.copy();
    QPainter painter(&result);
    painter.fillRect(result.rect(), QColor(0, 0, 0, 105));
    return result;
}

// Pixels of `area` that differ by more than rounding between the two pictures.
int differing(const QImage &a, const QImage &b, const QRect &area, const QRect &skip = {}) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (skip.contains(x, y))
                continue;
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            count += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                     std::abs(qBlue(p) - qBlue(q)) > 2;
        }
    }
    return count;
}

void send_mouse(QWidget *widget, QEvent::Type type, const QPoint &point, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestScreenshotOverlayX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void covers_the_panel_and_shows_the_desktop_as_it_is();
    void own_windows_are_picked_like_any_other();

private:
    xcb_window_t m_panel = XCB_NONE;
    std::unique_ptr<PatternWindow> m_pattern;
};

void TestScreenshotOverlayX11::initTestCase() {
    m_panel = create_panel();
    // The window manager has taken the strut once the work area starts below the panel.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            const std::vector<quint32> area =
                desktop->property(desktop->root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL);
            return area.size() >= 4 && area[1] == quint32(PANEL_HEIGHT);
        }(),
        10000);
    m_pattern = std::make_unique<PatternWindow>();
    // Reaching the bottom edge, where an overlay pushed down by the panel would end too early.
    m_pattern->setGeometry(QRect(200, 540, 600, 260));
    m_pattern->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pattern.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!server_geometry(xcb_window_t(m_pattern->winId())).isEmpty(), 5000);
    QTest::qWait(300); // the window manager's frame drawn
}

void TestScreenshotOverlayX11::cleanupTestCase() {
    m_pattern.reset();
    xcb_destroy_window(desktop->connection(), m_panel);
    xcb_flush(desktop->connection());
}

void TestScreenshotOverlayX11::covers_the_panel_and_shows_the_desktop_as_it_is() {
    // The panel drawn once its window manager has mapped it.
    QTRY_COMPARE_WITH_TIMEOUT(grab_screen().pixelColor(640, 10), PANEL_COLOUR, 10000);
    const QImage before = grab_screen();
    const DesktopPicture picture = capture_desktop({}, false);
    QCOMPARE(picture.virtual_geometry, SCREEN);

    ScreenshotOverlayOptions options;
    options.stickers = QHash<QString, QImage>{};
    ScreenshotOverlay overlay(picture, std::move(options));
    overlay.show();
    overlay.raise();
    overlay.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    const xcb_window_t id = xcb_window_t(overlay.winId());
    QTRY_COMPARE_WITH_TIMEOUT(server_geometry(id), SCREEN, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(overlay.cover().covers(), 5000);
    // And it stays there once the window manager has finished with it (activation, stacking).
    QTest::qWait(500);
    QCOMPARE(server_geometry(id), SCREEN);
    QCOMPARE(overlay.geometry(), SCREEN);

    // The live panel is gone under the dimmed picture of itself; the bottom rows are the overlay's.
    const QImage expected = dimmed(before);
    const QRect hint = overlay.hint()->geometry().adjusted(-1, -1, 1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(differing(grab_screen(), expected, SCREEN, hint), 0, 5000);
    desktop->screenshot(qEnvironmentVariable("LINTOR_RENDER_DIR"),
                        QStringLiteral("overlay-over-panel-%1").arg(window_manager));

    // The pattern window selected: bright and unshifted on screen, and the same in the picture.
    const QRect frame = m_pattern->geometry();
    send_mouse(&overlay, QEvent::MouseButtonPress, frame.topLeft(), Qt::LeftButton, Qt::LeftButton);
    send_mouse(&overlay, QEvent::MouseMove, frame.bottomRight(), Qt::NoButton, Qt::LeftButton);
    send_mouse(&overlay, QEvent::MouseButtonRelease, frame.bottomRight(), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(overlay.selection(), frame);
    QCOMPARE(differing(overlay.selected_picture(), before.copy(frame), QRect(QPoint(), frame.size())), 0);
    const QRect inside = frame.adjusted(6, 6, -6, -6);
    QTRY_COMPARE_WITH_TIMEOUT(differing(grab_screen(), before, inside), 0, 5000);
    desktop->screenshot(qEnvironmentVariable("LINTOR_RENDER_DIR"),
                        QStringLiteral("pattern-selected-%1").arg(window_manager));

    // The save dialog still comes up over the full-screen overlay.
    overlay.save_selection();
    QFileDialog *dialog = overlay.findChild<QFileDialog *>();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const std::vector<xcb_window_t> order = desktop->stacking();
            const auto at = [&](xcb_window_t window) {
                return std::find(order.begin(), order.end(), window);
            };
            return at(xcb_window_t(dialog->winId())) != order.end() && at(id) != order.end() &&
                   at(xcb_window_t(dialog->winId())) > at(id);
        }(),
        5000);
    desktop->screenshot(qEnvironmentVariable("LINTOR_RENDER_DIR"),
                        QStringLiteral("save-dialog-%1").arg(window_manager));
    dialog->reject();
    overlay.cancel();
}

void TestScreenshotOverlayX11::own_windows_are_picked_like_any_other() {
    std::unique_ptr<SnapSource> snap = ElementSnapSource::for_desktop();
    const QList<QRect> windows = snap->window_rects();
    snap->stop();
    const QRect pattern = m_pattern->geometry();
    QVERIFY2(std::any_of(windows.begin(), windows.end(),
                         [&](const QRect &rect) { return rect.contains(pattern); }),
             "the program's own window is not among the windows to pick");
}

int main(int argc, char **argv) {
    return run_on_private_desktop<TestScreenshotOverlayX11>(argc, argv, "TestScreenshotOverlayX11", desktop,
                                                            window_manager);
}

#include "tst_screenshot_overlay_x11.moc"

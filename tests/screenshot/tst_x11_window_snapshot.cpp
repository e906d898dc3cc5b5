#include "screenshot/x11_window_snapshot.h"

#include "desktop_requirement.h"
#include "private_display.h"
#include "x11_test_client.h"

#include <QCoreApplication>
#include <QTest>

#include <unistd.h>

using namespace lintor;
using lintor::test::PrivateDisplay;
using lintor::test::X11TestClient;

namespace {

QList<uint32_t> ids(const X11WindowSnapshot &snapshot) {
    QList<uint32_t> result;
    for (const X11WindowSnapshot::Window &window : snapshot.windows())
        result.append(window.id);
    return result;
}

QRect rect_of(const xcb_rectangle_t &r) {
    return QRect(r.x, r.y, r.width, r.height);
}

constexpr uint32_t OTHER_PID = 4242;

} // namespace

class TestX11WindowSnapshot : public QObject {
    Q_OBJECT
private slots:
    // Two windows of other programs under openbox, one of ours, one minimised: the snapshot has
    // the two, topmost first, each exactly its frame; raising the lower one turns the order.
    void managed_windows_in_stacking_order() {
        PrivateDisplay display(PrivateDisplay::Options{QStringLiteral("1280x800x24"), true});
        if (!display.ok())
            LINTOR_REQUIRE_DESKTOP(display.why());
        X11TestClient client(display.name());
        QVERIFY(client.ok());
        const xcb_window_t lower = client.create_window(60, 80, 400, 300, OTHER_PID);
        const xcb_window_t upper = client.create_window(300, 200, 360, 240, OTHER_PID + 1);
        const xcb_window_t ours = client.create_window(500, 400, 200, 150, uint32_t(getpid()));
        const xcb_window_t minimised = client.create_window(100, 500, 200, 150, OTHER_PID);
        for (xcb_window_t window : {lower, upper, ours, minimised})
            client.map(window);
        client.iconify(minimised);

        X11WindowSnapshot::Options options;
        options.display = display.name();
        options.own_pid = getpid();
        // Managed, and decorated: openbox lists a window before it has drawn the frame, and may
        // still move a frame once it is drawn; wait until the snapshot and the frames agree.
        X11WindowSnapshot snapshot;
        auto settled = [&] {
            snapshot = X11WindowSnapshot::take(options);
            return ids(snapshot) == (QList<uint32_t>{upper, lower}) &&
                   snapshot.windows().at(1).frame.height() > 300 &&
                   snapshot.windows().at(0).frame == rect_of(client.frame_of(upper)) &&
                   snapshot.windows().at(1).frame == rect_of(client.frame_of(lower));
        };
        if (!QTest::qWaitFor(settled, 10000)) {
            QCOMPARE(ids(snapshot), (QList<uint32_t>{upper, lower}));
            QCOMPARE(snapshot.windows().at(0).frame, rect_of(client.frame_of(upper)));
            QCOMPARE(snapshot.windows().at(1).frame, rect_of(client.frame_of(lower)));
        }
        // The frame includes the decorations: larger than the window that was asked for.
        QVERIFY(snapshot.windows().at(1).frame.height() > 300);
        QVERIFY(snapshot.windows().at(1).frame.contains(QRect(60, 80, 400, 300).adjusted(20, 40, -20, -20)));

        // Where the two overlap, the upper one is found; elsewhere the one under the point.
        const QRect overlap = snapshot.windows().at(0).frame & snapshot.windows().at(1).frame;
        QVERIFY(!overlap.isEmpty());
        QCOMPARE(snapshot.window_at(overlap.center())->id, upper);
        QCOMPARE(snapshot.window_at(QPoint(snapshot.windows().at(1).frame.topLeft() + QPoint(5, 5)))->id,
                 lower);
        QVERIFY(!snapshot.window_at(QPoint(1270, 10)).has_value());

        client.activate(lower);
        QTRY_VERIFY_WITH_TIMEOUT((snapshot = X11WindowSnapshot::take(options), ids(snapshot)) ==
                                     (QList<uint32_t>{lower, upper}),
                                 10000);

        // A window listed as ours is left out too, whatever its process.
        options.own_windows = {upper};
        QCOMPARE(ids(X11WindowSnapshot::take(options)), QList<uint32_t>{lower});
    }

    // Without a window manager: the root's mapped children, topmost first; override-redirect
    // popups of other programs and unmapped windows are no windows to snap to; extents a client
    // left behind that no window manager drew are ignored when they are nonsense.
    void unmanaged_windows_from_the_tree() {
        PrivateDisplay display;
        if (!display.ok())
            LINTOR_REQUIRE_DESKTOP(display.why());
        X11TestClient client(display.name());
        QVERIFY(client.ok());
        const xcb_window_t bottom = client.create_window(10, 10, 300, 200, OTHER_PID);
        const xcb_window_t top = client.create_window(100, 100, 300, 200, 0);
        const xcb_window_t popup = client.create_window(150, 150, 80, 60, OTHER_PID, true);
        const xcb_window_t tiny = client.create_window(600, 600, 3, 30, OTHER_PID);
        const xcb_window_t unmapped = client.create_window(700, 100, 100, 100, OTHER_PID);
        Q_UNUSED(unmapped);
        client.set_cardinals(top, "_NET_FRAME_EXTENTS", {0xFFFFFFF0u, 5, 5, 5});
        client.set_cardinals(bottom, "_NET_FRAME_EXTENTS", {1, 2});
        for (xcb_window_t window : {bottom, top, popup, tiny})
            client.map(window);

        X11WindowSnapshot::Options options;
        options.display = display.name();
        const X11WindowSnapshot snapshot = X11WindowSnapshot::take(options);
        QCOMPARE(ids(snapshot), (QList<uint32_t>{top, bottom}));
        QCOMPARE(snapshot.windows().at(0).frame, QRect(100, 100, 300, 200));
        QCOMPARE(snapshot.windows().at(1).frame, QRect(10, 10, 300, 200));
    }

    void no_display_gives_empty_snapshot() {
        X11WindowSnapshot::Options options;
        options.display = QByteArrayLiteral(":65001");
        QVERIFY(X11WindowSnapshot::take(options).windows().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestX11WindowSnapshot)
#include "tst_x11_window_snapshot.moc"

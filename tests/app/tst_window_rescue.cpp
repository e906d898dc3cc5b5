/*
 * Checks when a window frame counts as unreachable and where it is then placed, using one 1920 x
 * 1040 area.
 */
#include "app/window_rescue.h"

#include <QTest>

using namespace lintor;

// Lets QVariant carry the optional, which the test table needs for its column.
Q_DECLARE_METATYPE(std::optional<QRect>)

class TestWindowRescue : public QObject {
    Q_OBJECT
private slots:
    void rescue_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<std::optional<QRect>>("expected");
        QTest::newRow("title bar on screen") << QRect(100, 100, 600, 800) << std::optional<QRect>();
        // 1920 - 1840 leaves 80 px and 1040 - 1024 leaves 16 px visible, just enough to stay put.
        QTest::newRow("80 x 16 still reachable") << QRect(1840, 1024, 600, 800) << std::optional<QRect>();
        // The new place is centred: (1920 - 600) / 2 = 660 and (1040 - 800) / 2 = 120.
        QTest::newRow("79 px wide is not")
            << QRect(1841, 100, 600, 800) << std::optional<QRect>(QRect(660, 120, 600, 800));
        QTest::newRow("above every screen")
            << QRect(100, -900, 600, 800) << std::optional<QRect>(QRect(660, 120, 600, 800));
        // The height is cut from 1200 to the area's 1040, which leaves y at 0.
        QTest::newRow("too tall shrinks")
            << QRect(5000, 5000, 600, 1200) << std::optional<QRect>(QRect(660, 0, 600, 1040));
    }
    void rescue() {
        QFETCH(QRect, frame);
        QFETCH(std::optional<QRect>, expected);
        const QRect area(0, 0, 1920, 1040);
        QCOMPARE(rescued_window_frame(frame, {area}, area), expected);
    }

    void no_screen_moves_nothing() { QVERIFY(!rescued_window_frame(QRect(-5000, 0, 10, 10), {}, QRect())); }
};

QTEST_GUILESS_MAIN(TestWindowRescue)
#include "tst_window_rescue.moc"

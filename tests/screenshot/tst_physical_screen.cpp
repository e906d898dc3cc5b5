#include "screenshot/physical_screen.h"

#include <QTest>

using namespace lintor;

namespace {

// Side by side: the left at 100 %, the right at 150 %, lower by 200 logical pixels.
QList<ScreenMapping> mixed_screens() {
    return {ScreenMapping{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
            ScreenMapping{QRect(1920, 300, 2880, 1620), QRect(1920, 200, 1920, 1080)}};
}

} // namespace

class TestPhysicalScreen : public QObject {
    Q_OBJECT
private slots:
    void conversion_data() {
        QTest::addColumn<QPoint>("logical");
        QTest::addColumn<QPoint>("physical");
        QTest::newRow("first screen, 100 %") << QPoint(100, 50) << QPoint(100, 50);
        QTest::newRow("second screen corner") << QPoint(1920, 200) << QPoint(1920, 300);
        QTest::newRow("second screen, 150 %") << QPoint(2000, 300) << QPoint(2040, 450);
        // 1.5 × 1 = 1.5 and 1.5 × 3 = 4.5 round to even: 2 and 4.
        QTest::newRow("half rounds to even, up") << QPoint(1921, 201) << QPoint(1922, 302);
        QTest::newRow("half rounds to even, down") << QPoint(1923, 203) << QPoint(1924, 304);
    }
    void conversion() {
        QFETCH(QPoint, logical);
        QFETCH(QPoint, physical);
        const QList<ScreenMapping> screens = mixed_screens();
        const ScreenMapping &screen = screens[nearest_screen(logical, screens, ScreenSpace::logical)];
        QCOMPARE(screen.to_physical(logical), physical);
        // And back within one pixel.
        const QPoint back = screen.to_logical(physical);
        QVERIFY2((back - logical).manhattanLength() <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(back.x()).arg(back.y())));
    }

    void nearest_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("physical");
        QTest::addColumn<int>("expected");
        QTest::newRow("inside the first") << QPoint(10, 10) << false << 0;
        QTest::newRow("inside the second") << QPoint(2500, 600) << false << 1;
        // Below the first screen: 21 px below it, yet only 20 px left of the lower second one.
        QTest::newRow("gap below the first, near the second") << QPoint(1900, 1100) << false << 1;
        QTest::newRow("gap below the first") << QPoint(1800, 1100) << false << 0;
        QTest::newRow("above the second, right of the first") << QPoint(2500, 100) << false << 1;
        // Right edge inclusive: x 1919 is on the first screen, 1920 on the second.
        QTest::newRow("last column of the first") << QPoint(1919, 500) << false << 0;
        QTest::newRow("first column of the second") << QPoint(1920, 500) << false << 1;
        // Physical rectangles differ: the second begins 300 px down there.
        QTest::newRow("physical, in the second") << QPoint(4000, 1800) << true << 1;
        QTest::newRow("physical, gap between") << QPoint(1930, 250) << true << 0;
    }
    void nearest() {
        QFETCH(QPoint, point);
        QFETCH(bool, physical);
        QFETCH(int, expected);
        QCOMPARE(
            nearest_screen(point, mixed_screens(), physical ? ScreenSpace::physical : ScreenSpace::logical),
            expected);
    }

    void equal_distance_takes_the_first() {
        // Right edges are inclusive: the first ends at x 100, the second begins at 200.
        const QList<ScreenMapping> screens{ScreenMapping{QRect(0, 0, 101, 100), QRect(0, 0, 101, 100)},
                                           ScreenMapping{QRect(200, 0, 100, 100), QRect(200, 0, 100, 100)}};
        QCOMPARE(nearest_screen(QPoint(149, 50), screens, ScreenSpace::logical), 0);
        QCOMPARE(nearest_screen(QPoint(150, 50), screens, ScreenSpace::logical), 0);
        QCOMPARE(nearest_screen(QPoint(151, 50), screens, ScreenSpace::logical), 1);
        QCOMPARE(nearest_screen(QPoint(0, 0), {}, ScreenSpace::logical), -1);
    }

    // A screen of no size maps every point to its corner rather than dividing by zero.
    void empty_screen() {
        const ScreenMapping empty{QRect(10, 10, 0, 0), QRect(5, 5, 0, 0)};
        QCOMPARE(empty.to_physical(QPoint(100, 100)), QPoint(10, 10));
        QCOMPARE(empty.to_logical(QPoint(100, 100)), QPoint(5, 5));
    }
};

QTEST_GUILESS_MAIN(TestPhysicalScreen)
#include "tst_physical_screen.moc"

#include "widgets/frame_clock.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace lintor;

class TestFrameClock : public QObject {
    Q_OBJECT

private slots:
    // Subscribers joining at different moments end up on the same wakes: the clock wakes about
    // as often as one animation changes frames, not once per animation.
    void subscribers_share_wakes() {
        FrameClock clock;
        std::vector<int> advances(8, 0);
        std::vector<FrameClock::Id> ids;
        for (int i = 0; i < 8; ++i) {
            ids.push_back(clock.subscribe(83, [&advances, i] {
                ++advances[size_t(i)];
                return advances[size_t(i)] % 3 == 0 ? 84 : 83;
            }));
            QTest::qWait(11);
        }
        const quint64 wakes_before = clock.wakes();
        const int advances_before = advances[0];
        QTest::qWait(1500);
        const quint64 wakes = clock.wakes() - wakes_before;
        const int frames = advances[0] - advances_before;
        qInfo("%llu wakes for %d frames of each of 8 subscribers", static_cast<unsigned long long>(wakes),
              frames);
        QVERIFY(frames > 0);
        QVERIFY2(wakes <= quint64(frames) + 2, qPrintable(QString::number(wakes)));
        for (FrameClock::Id id : ids)
            clock.unsubscribe(id);
        QCOMPARE(clock.subscribers(), 0);
    }

    // Sharing a wake with a faster animation never speeds a slower one up: woken a little early,
    // it keeps its own timeline.
    void shared_wakes_keep_each_pace() {
        FrameClock clock;
        int fast = 0;
        int slow = 0;
        clock.subscribe(72, [&fast] { return ++fast, 72; });
        clock.subscribe(83, [&slow] { return ++slow, 83; });
        QElapsedTimer elapsed;
        elapsed.start();
        QTest::qWait(2000);
        const qint64 ms = elapsed.elapsed();
        QVERIFY2(slow <= ms / 83 + 1, qPrintable(QStringLiteral("%1 frames in %2 ms").arg(slow).arg(ms)));
        QVERIFY(fast > slow);
    }

    // An advance may end its own subscription or another one, or start a new one.
    void changes_from_inside_an_advance() {
        FrameClock clock;
        int first = 0;
        int second = 0;
        int third = 0;
        FrameClock::Id first_id = 0;
        FrameClock::Id second_id = clock.subscribe(10, [&] { return ++second, 10; });
        first_id = clock.subscribe(10, [&] {
            ++first;
            clock.unsubscribe(first_id);
            clock.unsubscribe(second_id);
            clock.subscribe(10, [&third] { return ++third, 10; });
            return 10;
        });
        QTRY_VERIFY(third >= 2);
        QCOMPARE(first, 1);
        QVERIFY(second <= 1);
        QCOMPARE(clock.subscribers(), 1);
    }
};

QTEST_MAIN(TestFrameClock)
#include "tst_frame_clock.moc"

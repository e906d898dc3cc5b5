#include "animation_fixture.h"
#include "widgets/animation_frames.h"
#include "widgets/frame_clock.h"
#include "widgets/frame_player.h"
#include "widgets/meme_movie.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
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
        qInfo("%llu wakes for %d frames of each of 8 subscribers", static_cast<unsigned long long>(wakes), frames);
        QVERIFY(frames > 0);
        QVERIFY2(wakes <= quint64(frames) + 2, qPrintable(QString::number(wakes)));
        for (FrameClock::Id id : ids)
            clock.unsubscribe(id);
        QCOMPARE(clock.subscribers(), 0);
    }
};

QTEST_MAIN(TestFrameClock)
#include "tst_frame_clock.moc"

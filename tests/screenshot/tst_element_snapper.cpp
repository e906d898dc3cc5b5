#include "screenshot/element_snapper.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace lintor;

namespace {

// Two screens side by side: the left at 100 %, the right at 150 % (physical pixels 1.5 times
// the logical ones).
QList<ScreenMapping> two_screens() {
    return {ScreenMapping{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
            ScreenMapping{QRect(1920, 0, 2880, 1620), QRect(1920, 0, 1920, 1080)}};
}

// Topmost first: a small window over a large one on the left screen, one on the right screen.
QList<ElementSnapper::Window> three_windows() {
    return {
        {11, QRect(100, 100, 300, 200)}, {12, QRect(0, 0, 1200, 900)}, {13, QRect(2000, 100, 1500, 1200)}};
}

// A snapper over the fake probe, which logs its pid and every request to a file.
class Probe {
public:
    explicit Probe(const QString &mode, int timeout_ms = 2500) {
        ElementSnapper::Options options;
        options.program = QStringLiteral(FAKE_PROBE);
        options.arguments = {mode, log_path()};
        options.answer_timeout_ms = timeout_ms;
        snapper = std::make_unique<ElementSnapper>(two_screens(), three_windows(), options);
        detected = std::make_unique<QSignalSpy>(snapper.get(), &ElementSnapper::detected);
    }
    QString log_path() const { return m_dir.filePath(QStringLiteral("probe.log")); }
    QStringList log() const {
        QFile file(log_path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The requests the probe has read (the first line is its pid).
    QStringList requests() const { return log().mid(1); }
    qint64 pid() const { return log().value(0).toLongLong(); }
    QList<QRect> last_rects() const { return detected->last().at(1).value<QList<QRect>>(); }
    QPoint last_point() const { return detected->last().at(0).toPoint(); }

    QTemporaryDir m_dir;
    std::unique_ptr<ElementSnapper> snapper;
    std::unique_ptr<QSignalSpy> detected;
};

bool process_gone(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

} // namespace

class TestElementSnapper : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<QList<QRect>>(); }

    void window_rect_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("topmost of two") << QPoint(150, 150) << QRect(100, 100, 300, 200);
        QTest::newRow("the one below") << QPoint(700, 700) << QRect(0, 0, 1200, 900);
        // Physical (2000, 100, 1500, 1200) on the 150 % screen.
        QTest::newRow("scaled screen") << QPoint(2500, 500) << QRect(1973, 67, 1000, 800);
        QTest::newRow("no window") << QPoint(1500, 1000) << QRect();
        // Left of the right screen's windows, in the gap below the left screen: nearest screen.
        QTest::newRow("below the screens") << QPoint(150, 1500) << QRect();
    }
    void window_rect() {
        QFETCH(QPoint, point);
        QFETCH(QRect, expected);
        ElementSnapper snapper(two_screens(), three_windows(), ElementSnapper::Options{});
        QCOMPARE(snapper.window_rect(point), expected);
        QVERIFY(!snapper.probing());
    }

    void no_screens_no_answers() {
        Probe probe(QStringLiteral("answer"));
        ElementSnapper snapper({}, three_windows(),
                               ElementSnapper::Options{QStringLiteral(FAKE_PROBE), {}, 2500});
        QVERIFY(!snapper.probing());
        QCOMPARE(snapper.window_rect(QPoint(150, 150)), QRect());
        snapper.request(QPoint(150, 150));
        QCOMPARE(snapper.latest_point, QPoint(150, 150));
    }

    // A point on the scaled screen goes to the probe in physical pixels with the window under it;
    // the answer comes back in logical coordinates, outermost first, the tiny element dropped.
    void answer_in_logical_coordinates() {
        Probe probe(QStringLiteral("answer"));
        probe.snapper->request(QPoint(2500, 500));
        QVERIFY(probe.detected->wait(5000));
        QCOMPARE(probe.requests(), QStringList{QStringLiteral(R"({"id":1,"hwnd":13,"x":2790,"y":750})")});
        QCOMPARE(probe.last_point(), QPoint(2500, 500));
        QCOMPARE(probe.last_rects(), (QList<QRect>{QRect(2400, 400, 200, 200), QRect(2490, 490, 20, 20)}));
        QCOMPARE(probe.snapper->last_point, QPoint(2500, 500));
    }

    // The same window and position again is answered from the cache at once; the 65th distinct
    // position evicts the least recently used one.
    void cache_of_64() {
        Probe probe(QStringLiteral("answer"));
        const auto ask = [&probe](QPoint point) {
            const qsizetype before = probe.detected->count();
            probe.snapper->request(point);
            return QTest::qWaitFor([&] { return probe.detected->count() > before; }, 5000);
        };
        for (int i = 0; i < ElementSnapper::CACHE_SIZE; ++i)
            QVERIFY(ask(QPoint(200 + i, 150)));
        QCOMPARE(probe.requests().size(), ElementSnapper::CACHE_SIZE);
        // Position 0 again: a hit, answered within the call; it becomes the most recent.
        const qsizetype before = probe.detected->count();
        probe.snapper->request(QPoint(200, 150));
        QCOMPARE(probe.detected->count(), before + 1);
        QCOMPARE(probe.last_rects().first(), QRect(50, 0, 300, 300));
        QCOMPARE(probe.requests().size(), ElementSnapper::CACHE_SIZE);
        // A new position evicts position 1, the least recently used, and not position 0.
        QVERIFY(ask(QPoint(700, 700)));
        QVERIFY(ask(QPoint(200, 150)));
        QCOMPARE(probe.requests().size(), ElementSnapper::CACHE_SIZE + 1);
        QVERIFY(ask(QPoint(201, 150)));
        QCOMPARE(probe.requests().size(), ElementSnapper::CACHE_SIZE + 2);
    }

    // One request at a time: positions reported meanwhile only update the latest point, and the
    // newest is asked as soon as the answer is in. A repeat of the last point is not asked.
    void pending_then_latest() {
        Probe probe(QStringLiteral("slow"));
        probe.snapper->request(QPoint(150, 150));
        probe.snapper->request(QPoint(160, 150));
        probe.snapper->request(QPoint(170, 150));
        QCOMPARE(probe.snapper->latest_point, QPoint(170, 150));
        QTRY_COMPARE_WITH_TIMEOUT(probe.detected->count(), 2, 5000);
        QCOMPARE(probe.detected->at(0).at(0).toPoint(), QPoint(150, 150));
        QCOMPARE(probe.detected->at(1).at(0).toPoint(), QPoint(170, 150));
        QCOMPARE(probe.requests().size(), 2);
        QVERIFY(probe.requests().at(1).contains(QLatin1String(R"("x":170)")));
        probe.snapper->request(QPoint(170, 150));
        QTest::qWait(400);
        QCOMPARE(probe.requests().size(), 2);
        // After a reset the overlay clears last_point: the same point is asked again (from cache).
        probe.snapper->last_point.reset();
        probe.snapper->request(QPoint(170, 150));
        QCOMPARE(probe.detected->count(), 3);
    }

    // Outside every window there is nothing to ask.
    void no_window_no_request() {
        Probe probe(QStringLiteral("answer"));
        probe.snapper->request(QPoint(1500, 1000));
        QTest::qWait(200);
        QCOMPARE(probe.requests().size(), 0);
        QCOMPARE(probe.detected->count(), 0);
    }

    // A probe that never answers is killed after the time-out; nothing more is sent, and window
    // rectangles still come from the snapshot.
    void hanging_probe_is_killed() {
        Probe probe(QStringLiteral("hang"), 600);
        probe.snapper->request(QPoint(150, 150));
        QTRY_COMPARE_WITH_TIMEOUT(probe.requests().size(), 1, 5000);
        const qint64 pid = probe.pid();
        QVERIFY(probe.snapper->probing());
        QTRY_VERIFY_WITH_TIMEOUT(!probe.snapper->probing(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(process_gone(pid), 3000);
        probe.snapper->request(QPoint(300, 250));
        QCOMPARE(probe.detected->count(), 0);
        QCOMPARE(probe.snapper->window_rect(QPoint(150, 150)), QRect(100, 100, 300, 200));
    }

    void answer_time_out_is_two_and_a_half_seconds() {
        QCOMPARE(ElementSnapper::Options{}.answer_timeout_ms, 2500);
    }

    // Lines that are not JSON, not objects, answers to other requests and an overlong line are
    // skipped; of the answer's entries only lists of four numbers within reach count.
    void junk_from_the_probe() {
        Probe probe(QStringLiteral("junk"));
        probe.snapper->request(QPoint(150, 150));
        QVERIFY(probe.detected->wait(5000));
        QCOMPARE(probe.detected->count(), 1);
        QCOMPARE(probe.last_rects(), QList<QRect>{QRect(130, 130, 40, 40)});
        QVERIFY(probe.snapper->probing());
        // Still in step: the next request is answered too.
        probe.snapper->request(QPoint(700, 700));
        QVERIFY(probe.detected->wait(5000));
        QCOMPARE(probe.last_rects(), QList<QRect>{QRect(680, 680, 40, 40)});
    }

    void probe_that_dies_or_is_missing_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("mode");
        QTest::newRow("exits at once") << QStringLiteral(FAKE_PROBE) << QStringLiteral("exit");
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/lintor-element-probe") << QString();
    }
    // The overlay goes on without elements.
    void probe_that_dies_or_is_missing() {
        QFETCH(QString, program);
        QFETCH(QString, mode);
        ElementSnapper::Options options;
        options.program = program;
        options.arguments = {mode};
        ElementSnapper snapper(two_screens(), three_windows(), options);
        QSignalSpy detected(&snapper, &ElementSnapper::detected);
        QTRY_VERIFY_WITH_TIMEOUT(!snapper.probing(), 5000);
        snapper.request(QPoint(150, 150));
        QCOMPARE(detected.count(), 0);
        QCOMPARE(snapper.window_rect(QPoint(150, 150)), QRect(100, 100, 300, 200));
    }

    // Stopping kills the probe without waiting for it; stopping twice is harmless.
    void stop_kills_the_probe() {
        Probe probe(QStringLiteral("answer"));
        QTRY_VERIFY_WITH_TIMEOUT(probe.pid() > 0, 5000);
        const qint64 pid = probe.pid();
        probe.snapper->stop();
        probe.snapper->stop();
        QVERIFY(!probe.snapper->probing());
        QTRY_VERIFY_WITH_TIMEOUT(process_gone(pid), 3000);
    }
};

QTEST_GUILESS_MAIN(TestElementSnapper)
#include "tst_element_snapper.moc"

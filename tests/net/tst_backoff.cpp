/*
 * Checks the delays Backoff hands out: they double from the base up to a cap, and begin again at
 * the base after a reset.
 */
#include "net/backoff.h"

#include <QtTest>

using namespace lintor;
using namespace std::chrono_literals;

class TestBackoff : public QObject {
    Q_OBJECT
private slots:
    void schedule();
    void reset_starts_over();
};

void TestBackoff::schedule() {
    Backoff backoff;
    QList<qint64> delays;
    for (int i = 0; i < 8; ++i)
        delays << backoff.next().count();
    // Doubling 8000 would give 16000, so the fifth delay is already held at 15000.
    QCOMPARE(delays, (QList<qint64>{1000, 2000, 4000, 8000, 15000, 15000, 15000, 15000}));
}

void TestBackoff::reset_starts_over() {
    Backoff backoff(10ms, 150ms);
    for (int i = 0; i < 6; ++i)
        backoff.next();
    backoff.reset();
    QCOMPARE(backoff.next(), 10ms);
    QCOMPARE(backoff.next(), 20ms);
}

QTEST_GUILESS_MAIN(TestBackoff)
#include "tst_backoff.moc"

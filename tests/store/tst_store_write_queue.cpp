/*
 * Drives a StoreWriteQueue against a real SQLite file, using a second connection's lock to make
 * writes fail for a while. submit() tells at once whether a write went in, was kept, was refused
 * or was dropped, and the callback reports how it ended. A kept write is retried from the event
 * loop, so its callback comes only while a test waits. Tests that open a store take a fresh path
 * each, and those with a lock open the store before taking it.
 */
#include "store/store_write_queue.h"

#include "store/local_store.h"
#include "store/store_error.h"

#include <sqlite3.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lintor;
using namespace std::chrono_literals;
using Outcome = StoreWriteQueue::Outcome;
using Result = StoreWriteQueue::Result;

namespace {

// Another process's connection to the same file, holding the write lock while it lives.
class OtherProcessLock {
public:
    explicit OtherProcessLock(const QString &path) {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    ~OtherProcessLock() { release(); }
    // Clearing m_db makes a second call do nothing, so a test can release early and the destructor
    // can still call this.
    void release() {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
};

// Short enough to see retries and the stall notice within a test. The capacity keeps its default
// here; full_queue_drops_later_writes sets its own.
StoreWriteTiming quick_timing() {
    StoreWriteTiming timing;
    timing.lock_wait = 10ms;
    timing.first_retry = 10ms;
    timing.retry_cap = 40ms;
    timing.stall_notice = 50ms;
    return timing;
}

} // namespace

class TestStoreWriteQueue : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;
    // The counter is raised before it is used, so the files are client-1.db, client-2.db and so
    // on, with no name shared between tests.
    QString fresh_path() { return m_dir.filePath(QStringLiteral("client-%1.db").arg(++m_files)); }

    // A write that stores an own message and notes, in `log`, every attempt at it.
    static StoreWriteQueue::Write pending(const QString &id, QStringList *log) {
        return [id, log](LocalStore &store) {
            // Noted before the save, so an attempt that throws on a locked file is counted too.
            // The log is held by bare pointer and must outlive the queue that runs the write.
            log->append(id);
            store.save_pending(id, "7", 1, id, "2026-05-01T12:00:00+00:00");
        };
    }

private slots:
    void free_store_writes_at_once() {
        LocalStore store(fresh_path());
        StoreWriteQueue queue(store, quick_timing());
        QStringList attempts;
        QList<Result> results;
        QCOMPARE(queue.submit(pending("a", &attempts), [&](Result result) { results << result; }),
                 Outcome::Written);
        // Nothing has spun the event loop yet, so the callback ran inside submit().
        QCOMPARE(results, QList<Result>{Result::Written});
        QVERIFY(queue.idle());
        QVERIFY(store.message("a"));
    }

    // Kept writes go in the order they were made, none tried before the one ahead of it is in;
    // the pet's notice comes once however long it lasts.
    void locked_store_keeps_writes_in_order() {
        const QString path = fresh_path();
        LocalStore store(path);
        StoreWriteQueue queue(store, quick_timing());
        QSignalSpy stalled(&queue, &StoreWriteQueue::stalled);
        QSignalSpy drained(&queue, &StoreWriteQueue::drained);
        OtherProcessLock lock(path);

        QStringList attempts;
        QStringList done;
        for (const char *id : {"a", "b", "c"}) {
            const QString name = QString::fromLatin1(id);
            QCOMPARE(queue.submit(pending(name, &attempts),
                                  [&done, name](Result result) {
                                      QCOMPARE(result, Result::Written);
                                      done << name;
                                  }),
                     Outcome::Kept);
        }
        QCOMPARE(queue.kept(), 3);
        // The first attempt is made by submit() and the later ones by the retries. That "b" still
        // has none shows that only the write at the head is tried.
        QTRY_VERIFY(attempts.count("a") >= 3);
        QCOMPARE(attempts.count("b"), 0);
        QTRY_COMPARE(stalled.size(), 1);
        // Four times the 50 ms stall notice, so a notice that repeated would show up as a second
        // signal.
        QTest::qWait(200);
        QCOMPARE(stalled.size(), 1);
        QVERIFY(done.isEmpty());

        lock.release();
        QTRY_COMPARE(done, (QStringList{"a", "b", "c"}));
        QCOMPARE(drained.size(), 1);
        QVERIFY(queue.idle());
        // One attempt is enough for "b", since it is first tried when the lock is gone and "a" is
        // in.
        QCOMPARE(attempts.count("b"), 1);
        QCOMPARE(store.history("7").size(), 3);
    }

    void refused_write_is_given_up() {
        LocalStore store(fresh_path());
        StoreWriteQueue queue(store, quick_timing());
        QList<Result> results;
        const auto note = [&](Result result) {
            results << result;
        };
        QCOMPARE(queue.submit(
                     [](LocalStore &) { throw StoreError("NOT NULL constraint failed", SQLITE_CONSTRAINT); },
                     note),
                 Outcome::Refused);
        // An exception that is not a StoreError also ends as a refusal and does not escape from
        // submit().
        QCOMPARE(queue.submit([](LocalStore &) { throw std::runtime_error("anything else"); }, note),
                 Outcome::Refused);
        QStringList attempts;
        // Going in at once shows that neither refused write was left in the queue ahead of this
        // one.
        QCOMPARE(queue.submit(pending("after", &attempts), note), Outcome::Written);
        QCOMPARE(results, (QList<Result>{Result::Refused, Result::Refused, Result::Written}));
    }

    void full_queue_drops_later_writes() {
        const QString path = fresh_path();
        LocalStore store(path);
        StoreWriteTiming timing = quick_timing();
        timing.capacity = 2;
        StoreWriteQueue queue(store, timing);
        OtherProcessLock lock(path);
        QStringList attempts;
        QList<Result> results;
        const auto note = [&](Result result) {
            results << result;
        };
        QCOMPARE(queue.submit(pending("a", &attempts), note), Outcome::Kept);
        QCOMPARE(queue.submit(pending("b", &attempts), note), Outcome::Kept);
        // With room for two, "a" and "b" fill the queue. "c" is turned away and its callback runs
        // at once, so Dropped is the first result although "c" was submitted last.
        QCOMPARE(queue.submit(pending("c", &attempts), note), Outcome::Dropped);
        QCOMPARE(results, QList<Result>{Result::Dropped});
        lock.release();
        QTRY_COMPARE(results.size(), 3);
        QVERIFY(!store.message("c"));
    }

    void quitting_tries_once_more() {
        const QString path = fresh_path();
        LocalStore store(path);
        StoreWriteTiming timing = quick_timing();
        // A retry this far off cannot come due during the test, so the second attempt can only be
        // the one made when the queue is destroyed.
        timing.first_retry = 60s;
        bool done = false;
        QStringList attempts; // outlives the queue, whose last attempt notes into it
        {
            StoreWriteQueue queue(store, timing);
            OtherProcessLock lock(path);
            QCOMPARE(queue.submit(pending("last", &attempts), [&](Result) { done = true; }), Outcome::Kept);
            lock.release();
        }
        QVERIFY(store.message("last"));
        // The last attempt stores the message but does not run the callback, so a caller cannot
        // count on hearing about a write that was still kept at shutdown.
        QVERIFY(!done);
        QCOMPARE(attempts.count("last"), 2);
    }

    void transient_failures_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("transient");
        QTest::newRow("busy") << SQLITE_BUSY << true;
        // SQLite keeps the primary code in the low byte of an extended one: SQLITE_BUSY_SNAPSHOT
        // is 517, and 517 & 0xff is 5, which is SQLITE_BUSY. The extended rows below check that
        // such codes are sorted like their primary ones.
        QTest::newRow("busy, extended") << SQLITE_BUSY_SNAPSHOT << true;
        QTest::newRow("locked") << SQLITE_LOCKED << true;
        QTest::newRow("disk full") << SQLITE_FULL << true;
        QTest::newRow("i/o error") << SQLITE_IOERR_WRITE << true;
        QTest::newRow("read-only") << SQLITE_READONLY << true;
        QTest::newRow("constraint") << SQLITE_CONSTRAINT_NOTNULL << false;
        QTest::newRow("too big") << SQLITE_TOOBIG << false;
        // 0 is SQLITE_OK, so an error that carries it names no SQLite failure that waiting could
        // cure.
        QTest::newRow("the store's own") << 0 << false;
    }
    void transient_failures() {
        QFETCH(int, code);
        QFETCH(bool, transient);
        QCOMPARE(StoreWriteQueue::is_transient(StoreError("x", code)), transient);
    }
};

QTEST_GUILESS_MAIN(TestStoreWriteQueue)
#include "tst_store_write_queue.moc"

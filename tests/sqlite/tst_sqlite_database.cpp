// The wrapper's promises the store and the server build on, checked from a second connection:
// what a transaction left behind, and the result code a failure carries.
#include "sqlite/sqlite_database.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <stdexcept>

using namespace lintor;

namespace {

// Opens its own connection to the same file, so it sees what has been committed and not what
// another connection still holds in an unfinished transaction. The fallback of -1 can't be
// mistaken for a real count, not even for the 0 that the rollback rows expect.
qint64 count_rows(const QString &path) {
    SqliteDatabase other;
    other.open(path);
    SqliteStatement count = other.prepare("SELECT COUNT(*) FROM notes");
    return count.next() ? count.integer(0) : -1;
}

} // namespace

class TestSqliteDatabase : public QObject {
    Q_OBJECT

private slots:
    void transaction_keeps_all_or_nothing_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<qint64>("kept");
        QTest::newRow("committed") << "commit" << qint64(2);
        QTest::newRow("left by an exception") << "throw" << qint64(0);
        QTest::newRow("left without commit") << "return" << qint64(0);
    }
    void transaction_keeps_all_or_nothing() {
        QFETCH(QString, ending);
        QFETCH(qint64, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath("test.db");
        SqliteDatabase db;
        db.open(path);
        db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
        // The transaction lives only inside this block. On "throw", unwinding destroys it before
        // the handler runs; "return" matches neither condition, so it reaches the closing brace
        // uncommitted. Both inserts must then vanish together.
        try {
            SqliteDatabase::Transaction transaction(db);
            db.prepare("INSERT INTO notes (text) VALUES (?1)").bind(1, QStringLiteral("one")).run();
            db.prepare("INSERT INTO notes (text) VALUES (?1)").bind(1, QStringLiteral("two")).run();
            if (ending == "throw")
                throw std::runtime_error("work failed");
            if (ending == "commit")
                transaction.commit();
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(count_rows(path), kept);
        // The connection is usable again: no transaction was left open.
        SqliteDatabase::Transaction again(db);
        again.commit();
    }

    void failures_carry_sqlites_code_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("code");
        QTest::newRow("constraint") << "constraint" << SQLITE_CONSTRAINT;
        QTest::newRow("syntax") << "syntax" << SQLITE_ERROR;
        QTest::newRow("locked by another connection") << "busy" << SQLITE_BUSY;
    }
    void failures_carry_sqlites_code() {
        QFETCH(QString, failure);
        QFETCH(int, code);
        QTemporaryDir dir;
        const QString path = dir.filePath("test.db");
        SqliteDatabase db;
        db.open(path);
        db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
        SqliteDatabase other;
        other.open(path);
        // With no wait, the busy case gets its error at once instead of retrying while the lock is
        // held.
        other.set_lock_wait(std::chrono::milliseconds(0));
        // The optional lets the transaction outlive the if below and stay open during the other
        // connection's insert. Declared after db, it is destroyed before it.
        std::optional<SqliteDatabase::Transaction> held;
        // The holder writes nothing, yet the row expects SQLITE_BUSY, so beginning a transaction
        // must already take the write lock.
        if (failure == "busy")
            held.emplace(db);
        try {
            if (failure == "constraint")
                db.prepare("INSERT INTO notes (text) VALUES (?1)").bind_null(1).run();
            else if (failure == "syntax")
                db.prepare("INSERT INTO");
            else
                other.exec("INSERT INTO notes (text) VALUES ('x')");
            QFAIL("the statement did not fail");
        } catch (const SqliteError &error) {
            // SQLite keeps the primary code in the low byte of an extended one. A NOT NULL failure
            // may arrive as 1299 (0x513), and masking leaves 0x13, which is 19, SQLITE_CONSTRAINT.
            QCOMPARE(error.code() & 0xff, code);
            QVERIFY(!error.message().isEmpty());
        }
    }

    void a_file_that_cannot_be_opened_leaves_the_connection_closed() {
        QTemporaryDir dir;
        SqliteDatabase db;
        // SQLite can create a missing database file but not its missing parent folders, so this
        // open has to fail.
        QVERIFY_THROWS_EXCEPTION(SqliteError, db.open(dir.filePath("no/such/folder/test.db")));
        QVERIFY(!db.is_open());
        QVERIFY_THROWS_EXCEPTION(SqliteError, db.prepare("SELECT 1"));
    }
};

QTEST_GUILESS_MAIN(TestSqliteDatabase)
#include "tst_sqlite_database.moc"

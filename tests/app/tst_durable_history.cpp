// What the couple wrote is kept where another process can read it, however the program ends:
// whole program processes against the real server, while other processes read their client.db
// all along, then killed (SIGKILL), ended as a desktop logout ends them (SIGTERM), or kept from
// their file by another process's lock. Every check reads the file from a separate sqlite3.
#include "server/server.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>

#include <algorithm>
#include <memory>

#include <csignal>
#include <sys/types.h>

using lintor::server::Server;

namespace {

constexpr int WAIT_MS = 60000;

// One copy of the program in a process of its own, with its own data folder.
struct Copy {
    QString role;
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;

    QString instance() const {
        return QStringLiteral("durable-%1-%2").arg(role).arg(QCoreApplication::applicationPid());
    }
    QString database() const { return dir.filePath(QStringLiteral("client.db")); }

    void start(const QString &binary, const QString &api_url, const QString &link) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LINTOR_DATA_DIR"), dir.path());
        env.insert(QStringLiteral("LINTOR_INSTANCE_ID"), instance());
        env.insert(QStringLiteral("LINTOR_API_URL"), api_url);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(binary, {link});
        QVERIFY2(process->waitForStarted(10000), qPrintable(binary));
    }
    void send(const QString &text) { process->write("send " + text.toUtf8() + "\n"); }
    void end_with(int signal) {
        if (!process || process->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process->processId()), signal);
        QVERIFY(process->waitForFinished(WAIT_MS));
    }
    ~Copy() { end_with(SIGKILL); }
};

// Runs sqlite3 on `database` and returns its output lines; a failure is one line saying so.
QStringList read_elsewhere(const QString &database, const QString &sql) {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {database, sql});
    if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0)
        return {QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(sqlite.readAllStandardError()))};
    return QString::fromUtf8(sqlite.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The texts starting with `prefix` in the file, oldest first by the server's numbering. Only
// what the server numbered counts as received or acknowledged.
QStringList kept_texts(const QString &database, const QString &prefix) {
    return read_elsewhere(database,
                          QStringLiteral("SELECT content FROM messages WHERE content LIKE '%1%%' AND "
                                         "status = 'delivered' ORDER BY server_seq")
                              .arg(prefix));
}

QStringList numbered(const QString &prefix, int from, int to) {
    QStringList texts;
    for (int n = from; n <= to; ++n)
        texts << QStringLiteral("%1%2").arg(prefix).arg(n);
    return texts;
}

// Another program reading the history every 100 ms, as a backup tool or a second sqlite3 would:
// each read opens the file, looks, and closes it again.
class Reader {
public:
    explicit Reader(QStringList databases) : m_databases(std::move(databases)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (const QString &database : std::as_const(m_databases)) {
                auto *sqlite = new QProcess(&m_timer);
                QObject::connect(sqlite, &QProcess::finished, sqlite, &QObject::deleteLater);
                sqlite->start(QStringLiteral("sqlite3"),
                              {database, QStringLiteral("SELECT count(*) FROM messages")});
                ++m_reads;
            }
        });
        m_timer.start(100);
    }
    int reads() const { return m_reads; }

private:
    QStringList m_databases;
    QTimer m_timer;
    int m_reads = 0;
};

// Holds client.db locked from another process, as a backup or a second copy might, until released.
class Locker {
public:
    explicit Locker(const QString &database) {
        m_sqlite.start(QStringLiteral("sqlite3"), {database});
        m_sqlite.write(".timeout 10000\nBEGIN EXCLUSIVE;\n.print locked\n");
    }
    bool holds() {
        while (!m_sqlite.readAllStandardOutput().contains("locked")) {
            if (!m_sqlite.waitForReadyRead(10000))
                return false;
        }
        return true;
    }
    void release() {
        m_sqlite.write("ROLLBACK;\n.quit\n");
        m_sqlite.closeWriteChannel();
        m_sqlite.waitForFinished(10000);
    }
    ~Locker() { release(); }

private:
    QProcess m_sqlite;
};

} // namespace

class TestDurableHistory : public QObject {
    Q_OBJECT

    QTemporaryDir m_server_dir;
    Server m_server;
    std::atomic<qint64> m_clock_offset_ms = 0; // added to the server's clock by init()
    QList<Server::DemoAccount> m_pair;

    QString link_for(const Copy &copy) {
        const qint64 id = copy.role == QLatin1String("brown") ? m_pair[0].id : m_pair[1].id;
        return m_server.activation_link(id, copy.instance());
    }
    // Starts the copy and waits until it is online; the role's earlier copies have gone by then.
    bool start_online(Copy &copy, const QString &binary) {
        const qint64 id = copy.role == QLatin1String("brown") ? m_pair[0].id : m_pair[1].id;
        if (!QTest::qWaitFor([&] { return m_server.connection_count(id) == 0; }, WAIT_MS))
            return false;
        copy.start(binary, m_server.api_url(), link_for(copy));
        return !QTest::currentTestFailed() &&
               QTest::qWaitFor([&] { return m_server.connection_count(id) > 0; }, WAIT_MS);
    }

private slots:
    void initTestCase() {
        Server::Options options;
        options.data_dir = m_server_dir.path();
        options.clock = [this] {
            return QDateTime::currentMSecsSinceEpoch() + m_clock_offset_ms;
        };
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
        m_pair = m_server.seed_demo();
        QCOMPARE(m_pair.size(), 2);
    }

    // The cases share one server; each starts as after a minute of quiet, with the full send
    // allowance (a burst of 30) of both accounts, as separate sessions would.
    void init() { m_clock_offset_ms += 60 * 1000; }

    // Both copies send and receive while other processes read their files; then both are killed.
    // Every message acknowledged to its sender or received by its partner is in both files.
    void killed_copies_keep_every_message() {
        Copy brown{QStringLiteral("brown")}, white{QStringLiteral("white")};
        QVERIFY(start_online(brown, QStringLiteral(SCRIPTED_CLIENT)));
        QVERIFY(start_online(white, QStringLiteral(SCRIPTED_CLIENT)));
        const Reader reader({brown.database(), white.database()});

        QStringList sent;
        for (int n = 1; n <= 10; ++n) {
            brown.send(QStringLiteral("killed-b%1").arg(n));
            white.send(QStringLiteral("killed-w%1").arg(n));
            sent << QStringLiteral("killed-b%1").arg(n) << QStringLiteral("killed-w%1").arg(n);
            QTest::qWait(20);
        }
        std::sort(sent.begin(), sent.end());
        for (const Copy *copy : {&brown, &white}) {
            QTRY_COMPARE_WITH_TIMEOUT(kept_texts(copy->database(), "killed-").size(), sent.size(), WAIT_MS);
        }
        brown.end_with(SIGKILL);
        white.end_with(SIGKILL);
        QVERIFY(reader.reads() > 0);

        for (const Copy *copy : {&brown, &white}) {
            QStringList kept = kept_texts(copy->database(), "killed-");
            std::sort(kept.begin(), kept.end());
            QCOMPARE(kept, sent);
        }
    }

    // A logout ends the program with SIGTERM: it quits in order (exit code 0) and loses nothing,
    // also while another process keeps the file locked. What it could not write is fetched
    // again at its next start, once.
    void logout_during_a_burst_loses_nothing_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("messages arriving") << false;
        QTest::newRow("store locked by another process") << true;
    }
    void logout_during_a_burst_loses_nothing() {
        QFETCH(bool, locked);
        const QString prefix = locked ? QStringLiteral("logout-locked-") : QStringLiteral("logout-");
        Copy brown{QStringLiteral("brown")}, white{QStringLiteral("white")};
        QVERIFY(start_online(brown, QStringLiteral(LINTOR_BINARY)));
        QVERIFY(start_online(white, QStringLiteral(SCRIPTED_CLIENT)));
        std::unique_ptr<Locker> locker;
        if (locked) {
            locker = std::make_unique<Locker>(brown.database());
            QVERIFY(locker->holds());
        }
        const QStringList sent = numbered(prefix, 1, 30);
        for (const QString &text : sent)
            white.send(text);
        // Some of the burst has reached the server, and through it the copy that is ending.
        QTRY_VERIFY_WITH_TIMEOUT(kept_texts(white.database(), prefix).size() >= 10, WAIT_MS);

        ::kill(pid_t(brown.process->processId()), SIGTERM);
        QVERIFY(brown.process->waitForFinished(WAIT_MS));
        QCOMPARE(brown.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(brown.process->exitCode(), 0);

        if (locker)
            locker->release();
        QTRY_COMPARE_WITH_TIMEOUT(kept_texts(white.database(), prefix), sent, WAIT_MS);
        QVERIFY(start_online(brown, QStringLiteral(LINTOR_BINARY)));
        QTRY_COMPARE_WITH_TIMEOUT(kept_texts(brown.database(), prefix), sent, WAIT_MS);
        brown.end_with(SIGTERM);
        QCOMPARE(brown.process->exitCode(), 0);
    }

    // Another process holds the file for several seconds while messages arrive, and more come
    // after it lets go: within a few seconds all of them are in the file, in order and once.
    void busy_file_is_written_once_it_is_free() {
        Copy brown{QStringLiteral("brown")}, white{QStringLiteral("white")};
        QVERIFY(start_online(brown, QStringLiteral(LINTOR_BINARY)));
        QVERIFY(start_online(white, QStringLiteral(SCRIPTED_CLIENT)));
        const QStringList sent = numbered(QStringLiteral("busy-"), 1, 40);
        {
            Locker locker(brown.database());
            QVERIFY(locker.holds());
            for (const QString &text : sent.mid(0, 20))
                white.send(text);
            QTRY_COMPARE_WITH_TIMEOUT(kept_texts(white.database(), "busy-").size(), 20, WAIT_MS);
            QTest::qWait(6000);
            QCOMPARE(kept_texts(brown.database(), "busy-"), QStringList());
        }
        for (const QString &text : sent.mid(20))
            white.send(text);
        QTRY_COMPARE_WITH_TIMEOUT(kept_texts(brown.database(), "busy-"), sent, 15000);
    }
};

QTEST_GUILESS_MAIN(TestDurableHistory)
#include "tst_durable_history.moc"

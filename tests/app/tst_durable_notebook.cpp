// What was typed into the notebook is kept however the program ends: the program runs as a
// process of its own while lines are typed into its notebook, then it is killed (SIGKILL) while
// it autosaves, or ended as a desktop logout ends it (SIGTERM) before the pause after the last
// keystroke is over. Every check reads client.db from a separate sqlite3.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int WAIT_MS = 30000;

struct Copy {
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;

    QString database() const { return dir.filePath(QStringLiteral("client.db")); }

    void start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LINTOR_DATA_DIR"), dir.path());
        env.insert(QStringLiteral("LINTOR_INSTANCE_ID"),
                   QStringLiteral("durable-notebook-%1").arg(QCoreApplication::applicationPid()));
        // Nothing listens there: the copy stays a guest, which has a notebook all the same.
        env.insert(QStringLiteral("LINTOR_API_URL"), QStringLiteral("http://127.0.0.1:9"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(SCRIPTED_CLIENT), {});
        QVERIFY2(process->waitForStarted(10000), SCRIPTED_CLIENT);
    }
    void note(const QString &text) {
        process->write("note " + text.toUtf8() + "\n");
        process->waitForBytesWritten(1000);
    }
    void end_with(int signal) {
        if (!process || process->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process->processId()), signal);
        QVERIFY(process->waitForFinished(WAIT_MS));
    }
    ~Copy() { end_with(SIGKILL); }
};

// The notebook's stored text as another process reads it; a failure says so instead.
QString kept_notebook(const QString &database) {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {database, QStringLiteral(
                                "SELECT hex(content) FROM notebook_drafts WHERE account_key = '__local__'")});
    if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(sqlite.readAllStandardError()));
    return QString::fromUtf8(QByteArray::fromHex(sqlite.readAllStandardOutput().trimmed()));
}

} // namespace

class TestDurableNotebook : public QObject {
    Q_OBJECT

private slots:
    // Lines keep coming while the copy saves them; the kill lands while a save may be under way.
    // The file then holds a whole earlier draft, never a torn one, and nothing that was already
    // saved before is missing.
    void a_killed_copy_keeps_every_saved_draft() {
        Copy copy;
        copy.start();
        QString typed;
        for (int n = 1; n <= 40; ++n) {
            copy.note(QStringLiteral("kill 第%1行").arg(n));
            typed += QStringLiteral("kill 第%1行\n").arg(n);
            QTest::qWait(15);
        }
        QTRY_COMPARE_WITH_TIMEOUT(kept_notebook(copy.database()), typed, WAIT_MS);
        const QString saved_before = typed;

        for (int n = 41; n <= 400; ++n) {
            copy.note(QStringLiteral("kill 第%1行").arg(n));
            typed += QStringLiteral("kill 第%1行\n").arg(n);
            if (n % 20 == 0)
                QTest::qWait(130);
        }
        copy.end_with(SIGKILL);
        QCOMPARE(copy.process->exitStatus(), QProcess::CrashExit);

        const QString kept = kept_notebook(copy.database());
        QVERIFY2(kept.startsWith(saved_before), qPrintable(kept.left(200)));
        QVERIFY2(typed.startsWith(kept), qPrintable(kept.right(200)));
        QVERIFY(kept.endsWith(QChar('\n')));
    }

    // The last lines are typed and the program is ended at once, long before the pause after the
    // last keystroke would have saved them: the orderly quit saves them first.
    void an_orderly_quit_saves_what_the_pause_had_not_yet() {
        Copy copy;
        copy.start();
        copy.note(QStringLiteral("first"));
        QTRY_COMPARE_WITH_TIMEOUT(kept_notebook(copy.database()), QStringLiteral("first\n"), WAIT_MS);
        QString typed = QStringLiteral("first\n");
        for (int n = 1; n <= 5; ++n) {
            copy.note(QStringLiteral("quit 第%1行").arg(n));
            typed += QStringLiteral("quit 第%1行\n").arg(n);
        }
        QTest::qWait(50);
        copy.end_with(SIGTERM);
        QCOMPARE(copy.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.process->exitCode(), 0);
        QCOMPARE(kept_notebook(copy.database()), typed);
    }
};

QTEST_GUILESS_MAIN(TestDurableNotebook)
#include "tst_durable_notebook.moc"

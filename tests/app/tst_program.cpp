// The program as a user starts it: options, the second start handing over to the first, and a
// start-up that cannot open its data folder.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the built program as child processes and judges it from outside by exit code, output and
// the files it leaves. Each start that opens a data folder gets its environment from here: the
// inherited variables, with the folder, instance id, server address and display platform
// overridden. Two processes given the same folder and instance id therefore count as one
// installation.
QProcessEnvironment environment(const QString &data_dir, const QString &instance) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LINTOR_DATA_DIR", data_dir);
    env.insert("LINTOR_INSTANCE_ID", instance);
    env.insert("LINTOR_API_URL", "http://127.0.0.1:9"); // nothing listens: stays a guest
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void version_and_help() {
        QProcess version;
        version.start(LINTOR_BINARY, {"--version"});
        QVERIFY(version.waitForFinished(10000));
        QCOMPARE(version.exitCode(), 0);
        QCOMPARE(version.readAllStandardOutput().trimmed(), QByteArray("Lintor 0.9.7"));

        QProcess help;
        help.start(LINTOR_BINARY, {"--help"});
        QVERIFY(help.waitForFinished(10000));
        const QByteArray text = help.readAllStandardOutput();
        // The variable's name doubles as the failure message, so a failed run says which one the
        // help text lacks.
        for (const char *name : {"LINTOR_DATA_DIR", "LINTOR_API_URL", "LINTOR_UPDATE_URL", "LINTOR_WEB_URL",
                                 "LINTOR_INSTANCE_ID"})
            QVERIFY2(text.contains(name), name);
    }

    void second_start_exits_and_leaves_the_first_running() {
        QTemporaryDir dir;
        // The process id keeps parallel test runs apart: process 4321 uses "program-4321" and
        // cannot meet another run's first copy.
        const QString instance = QStringLiteral("program-%1").arg(QCoreApplication::applicationPid());
        QProcess first;
        first.setProcessEnvironment(environment(dir.path(), instance));
        first.start(LINTOR_BINARY, {});
        QVERIFY(first.waitForStarted());
        // The first copy listens once its controller exists; a second start then exits with 0.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("client.db")), 10000);
        // The database file can appear before the first copy listens, so this pause covers the
        // gap.
        QTest::qWait(300);

        for (const QStringList &arguments :
             {QStringList{}, QStringList{"kezu://login?instance=" + instance}}) {
            QProcess second;
            second.setProcessEnvironment(environment(dir.path(), instance));
            second.start(LINTOR_BINARY, arguments);
            // A second copy that kept running on its own would time out here.
            QVERIFY(second.waitForFinished(5000));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
        }
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(5000));
    }

    void unusable_data_folder_stops_start_up() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("x");
        blocker.close();
        QProcess program;
        // The parent of "data" is a regular file, so creating the folder fails whatever the user's
        // permissions.
        program.setProcessEnvironment(environment(dir.filePath("not-a-folder/data"), "unusable"));
        program.start(LINTOR_BINARY, {});
        QVERIFY(program.waitForFinished(10000));
        QVERIFY(program.exitCode() != 0);
        QVERIFY(QString::fromUtf8(program.readAllStandardError()).contains(QStringLiteral("无法启动")));
        QCOMPARE(blocker.size(), qint64(1)); // nothing deleted or replaced
    }
};

// No GUI application is needed here, since windows exist only in the child processes.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"

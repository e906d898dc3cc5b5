// The program as a user starts it: options, the second start handing over to the first, and a
// start-up that cannot open its data folder or trust its extra certificate authorities.
#include "test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts the built program as a child process and judges it from outside, by its exit code, its
// output and the files it leaves. Settings travel in the child's environment, so the test's own
// stays unchanged. The helper here starts from the system's environment and overrides what
// matters, while the Wayland test builds its own from nothing. Copies given the same data folder
// and instance id count as the same installation, which the second-start test relies on.
QProcessEnvironment environment(const QString &data_dir, const QString &instance) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LINTOR_DATA_DIR", data_dir);
    env.insert("LINTOR_INSTANCE_ID", instance);
    env.insert("LINTOR_API_URL", "http://127.0.0.1:9"); // nothing listens: stays a guest
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

} // namespace

// Keeps no state between slots. Processes are declared after the folder they use, so a child still
// running when a check fails is killed before its folder is removed.
class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void version_and_help() {
        QProcess version;
        version.start(LINTOR_BINARY, {"--version"});
        QVERIFY(version.waitForFinished(10000));
        QCOMPARE(version.exitCode(), 0);
        // Holds the exact version text, so it has to change together with the program's version.
        QCOMPARE(version.readAllStandardOutput().trimmed(), QByteArray("Lintor 0.9.7"));

        QProcess help;
        help.start(LINTOR_BINARY, {"--help"});
        QVERIFY(help.waitForFinished(10000));
        const QByteArray text = help.readAllStandardOutput();
        // The failure message is the variable's name, which shows at once which one the help text
        // lacks.
        for (const char *name : {"LINTOR_DATA_DIR", "LINTOR_API_URL", "LINTOR_WEB_URL", "LINTOR_INSTANCE_ID",
                                 "LINTOR_UPDATE_URL"})
            QVERIFY2(text.contains(name), name);
    }

    void second_start_exits_and_leaves_the_first_running() {
        QTemporaryDir dir;
        // The process id keeps two runs of this test on one machine apart: process 4321 uses
        // "program-4321".
        const QString instance = QStringLiteral("program-%1").arg(QCoreApplication::applicationPid());
        QProcess first;
        first.setProcessEnvironment(environment(dir.path(), instance));
        first.start(LINTOR_BINARY, {});
        QVERIFY(first.waitForStarted());
        // The first copy listens once its controller exists; a second start then exits with 0.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("client.db")), 10000);
        // The database file can appear shortly before the first copy listens, so its existence
        // alone is not enough.
        QTest::qWait(300);

        // Once as a plain start and once with a login link that names the same instance; both must
        // hand over and exit.
        for (const QStringList &arguments :
             {QStringList{}, QStringList{"kezu://login?instance=" + instance}}) {
            QProcess second;
            second.setProcessEnvironment(environment(dir.path(), instance));
            second.start(LINTOR_BINARY, arguments);
            QVERIFY(second.waitForFinished(5000));
            // An exit code means something only after a normal exit, so a crash is ruled out
            // first.
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
        }
        QCOMPARE(first.state(), QProcess::Running);
        // The first copy must also end on a polite request, within five seconds.
        first.terminate();
        QVERIFY(first.waitForFinished(5000));
    }

    void unusable_data_folder_stops_start_up() {
        QTemporaryDir dir;
        // A regular file stands where a parent folder is needed, so "not-a-folder/data" cannot be
        // created, not even by root, whom missing permissions would not stop.
        QFile blocker(dir.filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("x");
        // Closed before the program starts, so that the byte is on disk by then.
        blocker.close();
        QProcess program;
        program.setProcessEnvironment(environment(dir.filePath("not-a-folder/data"), "unusable"));
        program.start(LINTOR_BINARY, {});
        QVERIFY(program.waitForFinished(10000));
        QVERIFY(program.exitCode() != 0);
        QVERIFY(QString::fromUtf8(program.readAllStandardError()).contains(QStringLiteral("无法启动")));
        QCOMPARE(blocker.size(), qint64(1)); // nothing deleted or replaced
    }

    // An extra CA that cannot be added would only show later as every https request failing.
    void unusable_ca_bundle_stops_start_up_data() {
        // The kind picks how the test prepares the file, and the reason is the text the program
        // must give. "missing" has no branch below: nothing is created, and the path leads
        // nowhere.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << QStringLiteral("额外证书文件不存在");
        QTest::newRow("a folder") << "folder" << QStringLiteral("额外证书文件不是普通文件");
        QTest::newRow("a device that never ends") << "device" << QStringLiteral("额外证书文件不是普通文件");
        QTest::newRow("empty") << "empty" << QStringLiteral("额外证书文件中没有可用的证书");
        QTest::newRow("not PEM") << "text" << QStringLiteral("额外证书文件中没有可用的证书");
        QTest::newRow("a block that does not parse")
            << "broken" << QStringLiteral("额外证书文件中没有可用的证书");
        QTest::newRow("a good certificate and a broken one")
            << "mixed" << QStringLiteral("额外证书文件中有无法读取的证书");
        QTest::newRow("huge") << "huge" << QStringLiteral("额外证书文件过大");
    }
    void unusable_ca_bundle_stops_start_up() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // The PEM markers are in order but the content between them is no certificate, so finding
        // the markers is not enough to accept the block.
        const QByteArray broken =
            "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
        QString bundle = dir.filePath(QStringLiteral("extra.pem"));
        auto write = [&](const QByteArray &bytes) {
            QFile file(bundle);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("extra.pem")));
        } else if (kind == QLatin1String("device")) {
            // Reading this device never reaches an end, so the program has to look at the kind of
            // file before reading; otherwise the wait below would time out.
            bundle = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("empty")) {
            // Opening for writing creates the file even with no bytes, which sets this case apart
            // from the missing one.
            write({});
        } else if (kind == QLatin1String("text")) {
            write("just some words\n");
        } else if (kind == QLatin1String("broken")) {
            write(broken);
        } else if (kind == QLatin1String("mixed")) {
            // One readable certificate does not make up for a broken one: the whole file is
            // refused, with a reason of its own.
            write(lintor::test::TestCertificates::generate().ca_pem + broken);
        } else if (kind == QLatin1String("huge")) {
            QFile file(bundle);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Grows the file to 5 MiB (5242880 bytes) without writing content. It holds no
            // certificate either, so the expected reason shows that the size is judged first.
            QVERIFY(file.resize(5 * 1024 * 1024));
        }
        // The data folder can be created and the instance id is this run's own, which leaves the
        // certificate file as the one cause of failure.
        QProcessEnvironment env =
            environment(dir.filePath(QStringLiteral("data")),
                        QStringLiteral("ca-bundle-%1").arg(QCoreApplication::applicationPid()));
        env.insert("LINTOR_CA_BUNDLE", bundle);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(LINTOR_BINARY, {});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(error.contains(QStringLiteral("Kezu桌宠无法启动：") + reason), qPrintable(error));
        // The message must also name the path, so the user knows which file to correct.
        QVERIFY2(error.contains(bundle), qPrintable(error));
    }

    // A Wayland session without XWayland has nowhere to show the pet: the program says why and
    // ends before it makes its application object (which would abort on a missing display).
    void wayland_without_xwayland_refuses_to_start() {
        QTemporaryDir dir;
        // Built from nothing, so neither DISPLAY nor an offscreen platform setting from the caller
        // can give the program somewhere to show itself.
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", dir.path());
        // Wayland sockets are looked up in this folder; it is new and empty, so the display named
        // below does not exist.
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("LINTOR_DATA_DIR", dir.filePath("data"));
        env.insert("LINTOR_INSTANCE_ID",
                   QStringLiteral("wayland-%1").arg(QCoreApplication::applicationPid()));
        env.insert("WAYLAND_DISPLAY", "wayland-lintor-test");
        env.insert("XDG_SESSION_TYPE", "wayland");
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(LINTOR_BINARY, {});
        QVERIFY(program.waitForFinished(10000));
        // An abort would count as a crash, so this tells a deliberate refusal from Qt giving up on
        // the display.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(program.exitCode() != 0);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(error.startsWith(QStringLiteral("Kezu桌宠 需要 XWayland：")), qPrintable(error));
        // One line break means one line in all: no Qt warning may follow the program's own
        // message.
        QCOMPARE(error.count(QLatin1Char('\n')), 1);
        QVERIFY(!QFile::exists(dir.filePath("data/client.db"))); // it stopped before the store
    }
};

// The test process shows no windows itself, so it needs no display; the graphical part runs in the
// children.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"

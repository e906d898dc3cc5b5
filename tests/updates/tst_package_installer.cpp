/*
 * Runs DebPackageInstaller against a shell script in place of pkexec and checks which of the
 * signals installed, failed and unavailable it ends in. The script writes its arguments to a file
 * beside itself and exits with the code it was generated with, so a test can compare both the
 * command line and the reaction to the answer. Spies are attached before install() and the event
 * loop runs afterwards, because the outcome arrives as a signal. Refused paths and a missing
 * pkexec take the same asynchronous route.
 */
#include "updates/deb_package_installer.h"

#include <QtTest>

using namespace lintor;

namespace {

// Given to the constructor and expected back unchanged, in this order, with the package path
// appended as the last argument.
const QStringList APT_ARGUMENTS{"apt-get", "install", "-y", "--allow-downgrades"};

// A stand-in for pkexec that records how it was called, says what apt says on failure (colours,
// a progress line redrawn with "\r") and ends with `exit_code`.
QString write_fake_pkexec(const QString &folder, int exit_code) {
    const QString path = folder + QStringLiteral("/pkexec");
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    // "$@" keeps an argument with spaces in one piece and puts each on its own line. The arguments
    // file lands beside the script through $0, and "%%" is how the shell's printf prints a single
    // percent sign.
    script.write("#!/bin/sh\n"
                 "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\n"
                 "printf 'Reading package lists... Done\\n'\n"
                 "printf 'Progress: [ 10%%]\\rProgress: [ 90%%]\\n' >&2\n"
                 "printf 'E: \\033[31mSub-process /usr/bin/dpkg returned an error code (1)\\033[0m\\n\\n'\n"
                 "exit " +
                 QByteArray::number(exit_code) + "\n");
    // Closing flushes the text; Linux can also refuse to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// The package reaches the system only through the administrator's consent: each answer of pkexec
// ends in the one signal the update flow acts on, and apt's words reach the user cleaned.
class TestPackageInstaller : public QObject {
    Q_OBJECT

private slots:
    void outcomes_data() {
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("installed") << 0 << "installed"
                                   << "";
        QTest::newRow("dialog dismissed") << 126 << "failed" << QStringLiteral("已取消安装。");
        // Exit code 127 leads to the unavailable signal, which carries a folder instead of a text,
        // so the message column stays empty.
        QTest::newRow("not authorised") << 127 << "unavailable"
                                        << "";
        // Of the script's output just the "E:" line may remain: the package list line, the redrawn
        // progress and the colour codes around the error must be gone.
        QTest::newRow("apt failed") << 100 << "failed"
                                    << QStringLiteral(
                                           "安装更新失败：E: Sub-process /usr/bin/dpkg returned an error "
                                           "code (1)");
    }
    void outcomes() {
        QFETCH(int, exit_code);
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        QTemporaryDir bin;
        QTemporaryDir downloads;
        const QString package = downloads.filePath(QStringLiteral("lintor_1.2.0_amd64.deb"));
        DebPackageInstaller installer(write_fake_pkexec(bin.path(), exit_code), APT_ARGUMENTS);
        QSignalSpy installed(&installer, &PackageInstaller::installed);
        QSignalSpy failed(&installer, &PackageInstaller::failed);
        QSignalSpy unavailable(&installer, &PackageInstaller::unavailable);

        installer.install(package);
        // Polling the sum lets one line wait for whichever signal comes, for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(installed.size() + failed.size() + unavailable.size(), 1, 10000);

        QFile arguments(bin.filePath(QStringLiteral("arguments")));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(arguments.readAll()).split(QChar('\n'), Qt::SkipEmptyParts),
                 APT_ARGUMENTS + QStringList{package});
        if (outcome == QLatin1String("installed")) {
            QCOMPARE(installed.size(), 1);
        } else if (outcome == QLatin1String("failed")) {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.first().first().toString(), message);
        } else {
            QCOMPARE(unavailable.size(), 1);
            // The signal names the folder that holds the package, not the package itself.
            QCOMPARE(unavailable.first().first().toString(), downloads.path());
        }
        // Exactly one, also after the process is long gone.
        QTest::qWait(50);
        QCOMPARE(installed.size() + failed.size() + unavailable.size(), 1);
    }

    void without_pkexec_the_folder_is_offered() {
        QTemporaryDir empty;
        QTemporaryDir downloads;
        const QByteArray path = qgetenv("PATH");
        // With PATH pointing at an empty folder, a pkexec installed on the machine cannot be found
        // through it.
        qputenv("PATH", empty.path().toUtf8());
        DebPackageInstaller installer;
        qputenv("PATH", path);
        QSignalSpy unavailable(&installer, &PackageInstaller::unavailable);
        QSignalSpy failed(&installer, &PackageInstaller::failed);

        // Emptied again for the call, so the test holds whether the lookup happens on construction
        // or in install().
        qputenv("PATH", empty.path().toUtf8());
        installer.install(downloads.filePath(QStringLiteral("lintor_1.2.0_amd64.deb")));
        qputenv("PATH", path);
        // Never from within install(): the caller may connect after calling.
        QCOMPARE(unavailable.size(), 0);
        QVERIFY(unavailable.wait(5000));
        QCOMPARE(unavailable.first().first().toString(), downloads.path());
        QCOMPARE(failed.size(), 0);
    }

    void only_an_absolute_debian_package_is_handed_over_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("relative") << "lintor_1.2.0_amd64.deb";
        QTest::newRow("other kind") << "/tmp/lintor_1.2.0_amd64.exe";
        QTest::newRow("empty") << "";
    }
    void only_an_absolute_debian_package_is_handed_over() {
        QFETCH(QString, path);
        QTemporaryDir bin;
        DebPackageInstaller installer(write_fake_pkexec(bin.path(), 0), APT_ARGUMENTS);
        QSignalSpy failed(&installer, &PackageInstaller::failed);
        QSignalSpy installed(&installer, &PackageInstaller::installed);
        installer.install(path);
        // wait() counts signals that arrive while it runs, so a refusal emitted from within
        // install() itself would time out here.
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("安装更新失败：安装包路径无效"));
        QCOMPARE(installed.size(), 0);
        // No arguments file means that the script was not run; had it run, its exit code 0 would
        // have reported an installation.
        QVERIFY(!QFileInfo::exists(bin.filePath(QStringLiteral("arguments"))));
    }
};

QTEST_GUILESS_MAIN(TestPackageInstaller)
#include "tst_package_installer.moc"

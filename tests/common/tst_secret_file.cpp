// What read_secret_file hands out and what it refuses, on real files; another user's file is made
// by that user (the test support's setpriv helper).
#include "common/secret_file.h"

#include "desktop_requirement.h"
#include "other_user.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lintor;

namespace {

constexpr qsizetype LIMIT = 32;
constexpr int READ = -1; // the `refusal` of a row whose bytes are handed out
constexpr int ANY_MODE = -1;

void write_file(const QString &path, const QByteArray &bytes, mode_t mode) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

int mode_of(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Has the user "nobody" write `bytes` to `path` with mode 0644, in a folder it may write to.
bool write_as_other_user(const QString &path, const QByteArray &bytes) {
    const QStringList command = lintor::test::as_other_user(
        {"sh", "-c", "umask 022 && printf %s \"$1\" > \"$2\"", "sh", QString::fromLatin1(bytes), path});
    if (command.isEmpty())
        return false;
    QProcess process;
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class TestSecretFile : public QObject {
    Q_OBJECT

private slots:
    void reads_only_a_file_of_ours_nobody_else_can_read_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("refusal");    // READ or a SecretFileRefusal
        QTest::addColumn<int>("mode_after"); // of the name read, or of a link's target
        const QByteArray key(LIMIT, 'k');
        QTest::newRow("owner only") << "file" << key << 0600 << READ << 0600;
        QTest::newRow("empty") << "file" << QByteArray() << 0600 << READ << 0600;
        QTest::newRow("group readable is tightened") << "file" << key << 0640 << READ << 0600;
        QTest::newRow("world readable is tightened") << "file" << key << 0644 << READ << 0600;
        QTest::newRow("owner's own bits are kept") << "file" << key << 0400 << READ << 0400;
        QTest::newRow("one byte too many")
            << "file" << QByteArray(LIMIT + 1, 'k') << 0600 << int(SecretFileRefusal::TooLarge) << ANY_MODE;
        QTest::newRow("missing") << "none" << key << 0600 << int(SecretFileRefusal::Missing) << ANY_MODE;
        // The target of a link keeps its mode: nothing is changed through a name not read.
        QTest::newRow("link to a key") << "link" << key << 0644 << int(SecretFileRefusal::Unsafe) << 0644;
        // Not "missing": a caller would create its key through the link.
        QTest::newRow("dangling link")
            << "dangling" << key << 0600 << int(SecretFileRefusal::Unsafe) << ANY_MODE;
        QTest::newRow("folder") << "folder" << key << 0700 << int(SecretFileRefusal::Unsafe) << ANY_MODE;
        // Opened without O_NONBLOCK this row would hang the test until its time-out.
        QTest::newRow("fifo") << "fifo" << key << 0600 << int(SecretFileRefusal::Unsafe) << ANY_MODE;
        // Refused before any change: the other user's file keeps its mode even when we are root.
        QTest::newRow("another user's") << "other" << key << 0644 << int(SecretFileRefusal::NotOurs) << 0644;
    }
    void reads_only_a_file_of_ours_nobody_else_can_read() {
        QFETCH(QString, setup);
        QFETCH(QByteArray, bytes);
        QFETCH(int, mode);
        QFETCH(int, refusal);
        QFETCH(int, mode_after);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath("key");
        QString checked = path;
        if (setup == "file") {
            write_file(path, bytes, mode_t(mode));
        } else if (setup == "link") {
            checked = dir.filePath("elsewhere");
            write_file(checked, bytes, mode_t(mode));
            QVERIFY(QFile::link(checked, path));
        } else if (setup == "dangling") {
            QVERIFY(QFile::link(dir.filePath("nothing"), path));
        } else if (setup == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (setup == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        } else if (setup == "other") {
            // The other user reaches the folder but nothing else of ours.
            QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
            const QString shared = dir.filePath("shared");
            QVERIFY(QDir().mkpath(shared));
            QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
            path = checked = QDir(shared).filePath("key");
            if (!write_as_other_user(path, bytes))
                LINTOR_REQUIRE_DESKTOP(
                    QStringLiteral("a way to run a program as another user (root or sudo -n)"));
        }

        const SecretFileContent content = read_secret_file(path, LIMIT);
        if (refusal == READ) {
            QVERIFY(std::holds_alternative<QByteArray>(content));
            QCOMPARE(std::get<QByteArray>(content), bytes);
        } else {
            QVERIFY(std::holds_alternative<SecretFileRefusal>(content));
            QCOMPARE(int(std::get<SecretFileRefusal>(content)), refusal);
        }
        if (mode_after != ANY_MODE)
            QCOMPARE(mode_of(checked), mode_after);
        if (setup == "link")
            QCOMPARE(QFile(checked).size(), bytes.size());
    }
};

QTEST_GUILESS_MAIN(TestSecretFile)
#include "tst_secret_file.moc"

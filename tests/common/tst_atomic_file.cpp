#include "common/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lintor;

Q_DECLARE_METATYPE(lintor::WriteFailure)

namespace {

const QByteArray OLD = "old content";
const QByteArray NEW = "new content, longer than the old";

enum class Setup {
    nothing,
    target,
    link_at_target, // target -> outside file
    dangling_link_at_target,
    folder_at_target,
    folder_missing,
    link_at_temporary, // the caller's temporary name -> outside file
    read_only_folder,  // an existing target in a folder that refuses new files
    size_limit,        // an existing target; the process may not write files over 16 bytes
};

QByteArray read_all(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void write_plain(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

mode_t mode_of(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Runs `write` in a child process so that what it changes (its user, its limits) ends with it;
// the child reports the failure as its exit code. The test runs without a QCoreApplication, so the
// process has one thread and the child may allocate.
WriteFailure in_child(const std::function<void()> &prepare, const std::function<WriteResult()> &write) {
    const pid_t child = ::fork();
    if (child == 0) {
        prepare();
        ::_exit(int(write().failure));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return WriteFailure(-1);
    return WriteFailure(WEXITSTATUS(status));
}

} // namespace

// Pictures, keys, credentials and saved screenshots all go through this one write: whatever the
// folder holds and however the write ends, the old file stays whole or the new one is whole, and
// nothing of ours is left behind nor anything of somebody else's followed or removed.
class TestAtomicFile : public QObject {
    Q_OBJECT

private slots:
    void write_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("keep_existing");
        QTest::addColumn<WriteFailure>("failure");
        QTest::addColumn<QByteArray>("after"); // the target's content afterwards

        QTest::newRow("new file") << Setup::nothing << false << WriteFailure::none << NEW;
        QTest::newRow("replaces a file") << Setup::target << false << WriteFailure::none << NEW;
        QTest::newRow("replaces a link, not what it points to")
            << Setup::link_at_target << false << WriteFailure::none << NEW;
        QTest::newRow("replaces a dangling link")
            << Setup::dangling_link_at_target << false << WriteFailure::none << NEW;
        QTest::newRow("no folder") << Setup::folder_missing << false << WriteFailure::missing_folder
                                   << QByteArray("<unreadable>");
        QTest::newRow("folder at the target") << Setup::folder_at_target << false
                                              << WriteFailure::target_is_folder << QByteArray("<unreadable>");
        QTest::newRow("link at the temporary name")
            << Setup::link_at_temporary << false << WriteFailure::temporary_taken << OLD;
        QTest::newRow("folder refuses new files")
            << Setup::read_only_folder << false << WriteFailure::not_permitted << OLD;
        QTest::newRow("write cut short") << Setup::size_limit << false << WriteFailure::no_space << OLD;
        QTest::newRow("keep existing: new name") << Setup::nothing << true << WriteFailure::none << NEW;
        QTest::newRow("keep existing: name taken")
            << Setup::target << true << WriteFailure::target_exists << OLD;
        QTest::newRow("keep existing: a dangling link holds the name")
            << Setup::dangling_link_at_target << true << WriteFailure::target_exists
            << QByteArray("<unreadable>");
    }

    void write() {
        QFETCH(Setup, setup);
        QFETCH(bool, keep_existing);
        QFETCH(WriteFailure, failure);
        QFETCH(QByteArray, after);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString outside = root.filePath(QStringLiteral("outside"));
        write_plain(outside, OLD);
        const QString folder = root.filePath(QStringLiteral("folder"));
        if (setup != Setup::folder_missing)
            QVERIFY(QDir().mkdir(folder));
        const QString target = folder + QStringLiteral("/target.bin");
        const QString temporary = target + QStringLiteral(".planted.tmp");

        switch (setup) {
        case Setup::target:
        case Setup::read_only_folder:
        case Setup::size_limit:
        case Setup::link_at_temporary:
            write_plain(target, OLD);
            break;
        case Setup::link_at_target:
            QVERIFY(QFile::link(outside, target));
            break;
        case Setup::dangling_link_at_target:
            QVERIFY(QFile::link(root.filePath(QStringLiteral("nowhere")), target));
            break;
        case Setup::folder_at_target:
            QVERIFY(QDir().mkdir(target));
            break;
        case Setup::nothing:
        case Setup::folder_missing:
            break;
        }
        if (setup == Setup::link_at_temporary)
            QVERIFY(QFile::link(outside, temporary));
        const QStringList before =
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

        AtomicWriteOptions options;
        options.keep_existing = keep_existing;
        options.durability = AtomicWriteOptions::Durability::name;
        WriteFailure got = WriteFailure::none;
        if (setup == Setup::read_only_folder) {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            // root passes the mode bits: the child writes as nobody.
            got = in_child(
                [] {
                    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                        ::_exit(100);
                },
                [&] { return write_file_atomically(target, NEW, options); });
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        } else if (setup == Setup::size_limit) {
            got = in_child(
                [] {
                    ::signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{16, 16};
                    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                        ::_exit(100);
                },
                [&] { return write_file_atomically(target, NEW, options); });
        } else if (setup == Setup::link_at_temporary) {
            got = write_file_atomically_via(target, temporary, NEW, options).failure;
        } else {
            got = write_file_atomically(target, NEW, options).failure;
        }

        QCOMPARE(got, failure);
        QCOMPARE(read_all(target), after);
        QCOMPARE(read_all(outside), OLD);
        // Nothing of the write is left; on success the target is the one new entry.
        QStringList expected = before;
        if (failure == WriteFailure::none && !expected.contains(QStringLiteral("target.bin")))
            expected << QStringLiteral("target.bin");
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), expected);
        if (failure == WriteFailure::none) {
            QVERIFY(S_ISREG(mode_of(target)));
            QCOMPARE(mode_of(target) & 07777, mode_t(0600));
        }
        if (setup == Setup::link_at_temporary)
            QVERIFY(S_ISLNK(mode_of(temporary)));
    }

    // A file the user saves over keeps the mode they gave it; a new one gets the usual mode.
    void user_files_keep_their_mode_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("expected");
        QTest::newRow("saved over") << true << 0640;
        QTest::newRow("new") << false << int(0666 & ~0022);
    }

    void user_files_keep_their_mode() {
        QFETCH(bool, exists);
        QFETCH(int, expected);
        QTemporaryDir root;
        const QString target = root.filePath(QStringLiteral("picture.png"));
        if (exists) {
            write_plain(target, OLD);
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        }
        const mode_t previous = ::umask(0022);
        AtomicWriteOptions options;
        options.mode = AtomicWriteOptions::USER_FILE_MODE;
        options.keep_target_mode = true;
        const WriteResult result = write_file_atomically(target, NEW, options);
        ::umask(previous);
        QVERIFY(result.ok());
        QCOMPARE(int(mode_of(target) & 07777), expected);
        QCOMPARE(read_all(target), NEW);
    }
};

QTEST_APPLESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"

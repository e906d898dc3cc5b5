/*
 * Runs the permission helpers on real files in temporary folders and compares the mode bits that
 * result. The tests set wide modes on purpose with set_mode and write_file, call the function
 * under test, then read the modes back with mode_of. Expected values follow from clearing the
 * group's and others' bits, so 0644 becomes 0600 and 0444 becomes 0400. lstat and chmod tie these
 * tests to POSIX systems.
 */
#include "common/client_config.h"
#include "common/private_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lintor;

namespace {

// Uses lstat, so a link reports its own mode and not that of its target. The mask 07777 drops the
// file type and keeps the permission, set-ID and sticky bits.
mode_t mode_of(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777; // no such file: never a mode the tests expect
    return info.st_mode & 07777;
}

// A failing QVERIFY marks the test as failed but returns only from this helper; the calling test
// runs on.
void set_mode(const QString &path, mode_t mode) {
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

void write_file(const QString &path, mode_t mode) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // The mode at creation depends on the umask, so it is set explicitly afterwards.
    set_mode(path, mode);
}

} // namespace

// Other local users must not read the couple's history, pictures or keys: the data folder and
// everything in it is owner-only, and making it so never loosens a mode nor reaches outside.
class TestPrivateFolder : public QObject {
    Q_OBJECT

private slots:
    void new_data_folder_is_owner_only() {
        QTemporaryDir home;
        // The parents a and b do not exist yet, so user_data_dir has to create the whole path;
        // only the last folder's mode is checked.
        const QString folder = home.filePath(QStringLiteral("a/b/Lintor"));
        qputenv("LINTOR_DATA_DIR", folder.toUtf8());
        QCOMPARE(user_data_dir(), folder);
        qunsetenv("LINTOR_DATA_DIR");
        QCOMPARE(mode_of(folder), mode_t(0700));
    }

    // An existing folder loses the group's and others' bits and keeps the owner's as they are.
    void existing_folder_is_tightened_never_loosened_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("usual 0755") << 0755 << 0700;
        QTest::newRow("group-writable 0775") << 0775 << 0700;
        QTest::newRow("traversable 0711") << 0711 << 0700;
        QTest::newRow("already private") << 0700 << 0700;
        // 0555 & 0700 is 0500: the owner's missing write bit is not added.
        QTest::newRow("owner read-only stays so") << 0555 << 0500;
    }
    void existing_folder_is_tightened_never_loosened() {
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("Lintor"));
        QVERIFY(QDir().mkpath(folder));
        set_mode(folder, mode_t(before));
        QVERIFY(make_private_folder(folder));
        QCOMPARE(mode_of(folder), mode_t(after));
        set_mode(folder, 0700); // lets QTemporaryDir clean up
    }

    void contents_are_tightened_without_following_links() {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("Lintor"));
        const QString outside = home.filePath(QStringLiteral("outside.txt"));
        const QString outside_folder = home.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(folder + "/image_cache/12/deeper"));
        QVERIFY(QDir().mkpath(outside_folder));
        set_mode(folder + "/image_cache", 0755);
        set_mode(folder + "/image_cache/12", 0775);
        set_mode(folder + "/image_cache/12/deeper", 0755);
        write_file(folder + "/client.db", 0644);
        write_file(folder + "/client.db-wal", 0664);
        write_file(folder + "/image_cache/12/deeper/a.webp", 0644);
        write_file(folder + "/.dev-cache-key", 0600);
        write_file(folder + "/read-only", 0444);
        write_file(outside, 0644);
        write_file(outside_folder + "/x", 0644);
        set_mode(outside_folder, 0755);
        // A chmod through a link would change its target, so both a file and a folder outside are
        // linked in to show whether the walk follows them.
        QVERIFY(QFile::link(outside, folder + "/link-to-file"));
        QVERIFY(QFile::link(outside_folder, folder + "/link-to-folder"));

        // Seven is the number of changed entries: three folders, client.db, client.db-wal, a.webp
        // and read-only. The key file already has 0600, and neither the links nor the top folder
        // count.
        QCOMPARE(restrict_folder_contents(folder), 7);

        QCOMPARE(mode_of(folder + "/image_cache"), mode_t(0700));
        QCOMPARE(mode_of(folder + "/image_cache/12"), mode_t(0700));
        QCOMPARE(mode_of(folder + "/image_cache/12/deeper"), mode_t(0700));
        QCOMPARE(mode_of(folder + "/client.db"), mode_t(0600));
        QCOMPARE(mode_of(folder + "/client.db-wal"), mode_t(0600));
        QCOMPARE(mode_of(folder + "/image_cache/12/deeper/a.webp"), mode_t(0600));
        QCOMPARE(mode_of(folder + "/.dev-cache-key"), mode_t(0600));
        QCOMPARE(mode_of(folder + "/read-only"), mode_t(0400));
        // What the links point at lies outside and keeps its mode.
        QCOMPARE(mode_of(outside), mode_t(0644));
        QCOMPARE(mode_of(outside_folder), mode_t(0755));
        QCOMPARE(mode_of(outside_folder + "/x"), mode_t(0644));
        // A second walk finds nothing left to do.
        QCOMPARE(restrict_folder_contents(folder), 0);
    }

    void new_private_file_is_owner_only_and_keeps_its_content() {
        QTemporaryDir home;
        const QString fresh = home.filePath(QStringLiteral("client.db"));
        // A missing file is created empty. An existing one must only change its mode, which the
        // one byte from write_file shows further down.
        prepare_private_file(fresh);
        QCOMPARE(mode_of(fresh), mode_t(0600));
        QCOMPARE(QFileInfo(fresh).size(), 0);

        const QString existing = home.filePath(QStringLiteral("old.db"));
        write_file(existing, 0644);
        prepare_private_file(existing);
        QCOMPARE(mode_of(existing), mode_t(0600));
        QCOMPARE(QFileInfo(existing).size(), 1);
    }

    void missing_or_unusable_paths_are_no_failure() {
        QTemporaryDir home;
        // There is no result to compare here; the check is that a missing path does not make the
        // call throw.
        restrict_to_owner(home.filePath(QStringLiteral("missing")));
        QCOMPARE(restrict_folder_contents(home.filePath(QStringLiteral("missing"))), 0);
        QVERIFY(!make_private_folder(QString()));
        const QString file = home.filePath(QStringLiteral("a-file"));
        write_file(file, 0644);
        // A plain file in the folder's place is reported as failure, and its mode must stay
        // untouched.
        QVERIFY(!make_private_folder(file));
        QCOMPARE(mode_of(file), mode_t(0644));
    }
};

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_private_folder.moc"

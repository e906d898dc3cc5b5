/*
 * Exercises the picture cache on real files in a temporary folder of each test's own. The tests
 * lay out files with chosen sizes and ages, write one more through PictureCache, then compare what
 * is left in the folder. Pruning happens as part of a write and works on groups, a full picture
 * together with its thumbnail, from the newest to the oldest. Later tests turn to writes that fail
 * and to several threads writing at once.
 */
#include "attachments/attachment_texts.h"
#include "attachments/picture_cache.h"
#include "common/value_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace lintor;

namespace {

// A cache file of `size` bytes (sparse, so large ones cost no disk) modified `age_s` seconds ago.
void place(const QString &path, qint64 size, int age_s) {
    // A QVERIFY that fails in here marks the test as failed but returns only from this helper. A
    // negative age puts the file in the future.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    file.close();
    // Opened again for reading and writing because WriteOnly alone would cut the file back to
    // nothing. The time is set last, since resizing would move it to now.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(
        file.setFileTime(QDateTime::currentDateTime().addSecs(-age_s), QFileDevice::FileModificationTime));
}

// Hidden files are listed too, so a leftover temporary file with a leading dot would show. Sorting
// lets callers compare whole lists.
QStringList names_in(const QString &folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

class TestPictureCache : public QObject {
    Q_OBJECT

private slots:
    // The twenty groups are 999 down to 980 seconds old, and the new picture makes twenty-one, so
    // exactly one group goes, with both its files.
    void writing_a_21st_image_drops_the_oldest_group() {
        QTemporaryDir dir;
        for (int i = 1; i <= 20; ++i) {
            // Image 1 is the oldest; each has a full picture and a thumbnail.
            place(dir.filePath(QStringLiteral("img%1.png").arg(i)), 100, 1000 - i);
            place(dir.filePath(QStringLiteral("img%1.thumb.webp").arg(i)), 10, 1000 - i);
        }
        place(dir.filePath(QStringLiteral("notes.txt")), 10, 5000);
        const QString path = dir.filePath(QStringLiteral("new.png"));
        QCOMPARE(PictureCache::cache_image(path, QByteArray("fresh")), path);
        const QStringList names = names_in(dir.path());
        QVERIFY(!names.contains(QStringLiteral("img1.png")));
        QVERIFY(!names.contains(QStringLiteral("img1.thumb.webp")));
        QVERIFY(names.contains(QStringLiteral("img2.png")));
        QVERIFY(names.contains(QStringLiteral("img2.thumb.webp")));
        QVERIFY(names.contains(QStringLiteral("new.png")));
        // Files that are not the cache's are left alone.
        QVERIFY(names.contains(QStringLiteral("notes.txt")));
        // Nineteen groups of two files make 38; the new picture and the notes bring it to 40.
        QCOMPARE(names.size(), 20 * 2 - 1 + 1);
    }

    // Counting from the newest: 1000 bytes, then about 40, 80 and 110 MiB. c.png passes the limit
    // and goes. d.thumb.webp has only 10 bytes and would still fit, but it is older than c.png and
    // goes as well.
    void the_group_that_crosses_100_mib_goes_with_every_older_one() {
        QTemporaryDir dir;
        const qint64 mib = 1024 * 1024;
        place(dir.filePath(QStringLiteral("a.png")), 40 * mib, 10); // newest
        place(dir.filePath(QStringLiteral("b.png")), 40 * mib, 20);
        place(dir.filePath(QStringLiteral("c.png")), 30 * mib, 30); // crosses 100 MiB
        place(dir.filePath(QStringLiteral("d.thumb.webp")), 10, 40);
        PictureCache::cache_thumbnail(dir.filePath(QStringLiteral("new.thumb.webp")), QByteArray(1000, 'x'));
        QCOMPARE(names_in(dir.path()), QStringList({"a.png", "b.png", "new.thumb.webp"}));
    }

    void grouping_rules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("counted");
        QTest::newRow("full picture") << "x.png" << true;
        QTest::newRow("thumbnail") << "x.thumb.webp" << true;
        QTest::newRow("upper-case extension") << "x.PNG" << false;
        // The end of the name decides; a ".png" in the middle does not count.
        QTest::newRow("temporary file") << "x.png.abc123.tmp" << false;
        QTest::newRow("a plain webp") << "x.webp" << false;
    }
    // Counted files fill one of the twenty places, so with twenty newer groups they are pruned.
    void grouping_rules() {
        QFETCH(QString, name);
        QFETCH(bool, counted);
        QTemporaryDir dir;
        // The file under test is by far the oldest. Nineteen newer pictures and the one written
        // last fill the twenty places, so it disappears exactly when it counts as a group.
        place(dir.filePath(name), 10, 5000);
        for (int i = 0; i < 19; ++i)
            place(dir.filePath(QStringLiteral("n%1.png").arg(i)), 10, 100 + i);
        PictureCache::cache_image(dir.filePath(QStringLiteral("last.png")), QByteArray("z"));
        QCOMPARE(QFile::exists(dir.filePath(name)), !counted);
    }

    // Even with a clock that puts other files in the future, the picture just written stays.
    void the_written_picture_survives_files_from_the_future() {
        QTemporaryDir dir;
        // The ages are negative, so all 25 files are dated more than a day ahead. By time alone
        // the new picture would rank 26th and be pruned; it has to take one of the twenty places
        // regardless.
        for (int i = 0; i < 25; ++i)
            place(dir.filePath(QStringLiteral("f%1.png").arg(i)), 10, -100000 - i);
        const QString path = dir.filePath(QStringLiteral("now.png"));
        PictureCache::cache_image(path, QByteArray("now"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(names_in(dir.path()).size(), 20);
    }

    void a_failed_write_leaves_the_old_file_and_no_temporary() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pic.png"));
        PictureCache::cache_image(path, QByteArray("old picture"));
        // A disk that fills up: writes beyond 64 KiB fail.
        std::signal(SIGXFSZ, SIG_IGN);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default; with
        // the signal ignored the write returns an error instead. Only the soft limit is lowered,
        // so it can be raised again without privileges.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        QString text;
        try {
            PictureCache::cache_image(path, QByteArray(1024 * 1024, 'n'));
        } catch (const ValueError &error) {
            text = error.message();
        }
        // Restored before the first comparison, because a QCOMPARE that fails returns at once and
        // would leave the limit in force for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(text, attachment_texts::LOCAL_SAVE_FAILED);
        QCOMPARE(names_in(dir.path()), QStringList{"pic.png"});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old picture"));
    }

    void a_folder_that_cannot_be_made_fails_cleanly() {
        QTemporaryDir dir;
        // A plain file stands where the folder would have to be, so the folder cannot be created
        // whatever rights the test runs with.
        place(dir.filePath(QStringLiteral("blocker")), 1, 0);
        QString text;
        try {
            PictureCache::cache_image(dir.filePath(QStringLiteral("blocker/pic.png")), QByteArray("x"));
        } catch (const ValueError &error) {
            text = error.message();
        }
        QCOMPARE(text, attachment_texts::LOCAL_SAVE_FAILED);
    }

    // Writers on several threads at once: every write lands whole, pruning never races a write.
    void concurrent_writers() {
        QTemporaryDir dir;
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop goes on changing it while the thread runs.
            // The folder is captured by reference and outlives the threads, which are joined
            // below.
            writers.emplace_back([&, t] {
                for (int i = 0; i < 15; ++i)
                    PictureCache::cache_image(dir.filePath(QStringLiteral("t%1_%2.png").arg(t).arg(i)),
                                              QByteArray(2000, char('a' + t)));
            });
        }
        for (std::thread &writer : writers)
            writer.join();
        // Of 60 writes 20 files remain. Which ones depends on timing, so only their number and
        // their full length of 2000 bytes are checked.
        const QStringList names = names_in(dir.path());
        QCOMPARE(names.size(), 20);
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.size(), 2000);
        }
    }
};

QTEST_GUILESS_MAIN(TestPictureCache)
#include "tst_picture_cache.moc"

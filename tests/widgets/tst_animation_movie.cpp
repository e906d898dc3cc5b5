/*
 * Checks how animation_movie turns a file into a QMovie: which names go through the installed
 * asset reader, what a failing reader leads to, and how a plain file's name and bytes decide its
 * format. The tests write small files into one temporary folder, install a reader where they need
 * one, and then look at the movie they get back. That reader is shared state outside the test
 * object, so cleanup removes it after every test row. The last test plays a movie for real and
 * compares the pixmaps of two loops.
 */
#include "animation_fixture.h"
#include "common/value_error.h"
#include "widgets/animation_movie.h"

#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace lintor;

namespace {

const QList<QColor> FRAME_COLOURS{Qt::red, Qt::green, Qt::blue};

// Gives back an empty path when the file cannot be opened. The file closes as the function
// returns, so the bytes are on disk before a movie reads them.
QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

} // namespace

class TestAnimationMovie : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    // The reader in chooses_how_to_read refers to that test's local variables, so it must not stay
    // installed once the test has returned.
    void cleanup() { set_encrypted_asset_reader({}); }

    void chooses_how_to_read_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("decrypted");
        QTest::newRow("plain webp") << "a.webp" << false;
        // The suffix is matched by exact case: this name must bypass the reader and be read from
        // disk.
        QTest::newRow("upper-case suffix is a plain file") << "a.KEZUENC" << false;
        QTest::newRow("encrypted") << "a.kezuenc" << true;
    }

    void chooses_how_to_read() {
        QFETCH(QString, name);
        QFETCH(bool, decrypted);
        const QByteArray webp = animated_webp(QSize(40, 20), FRAME_COLOURS, 40);
        // The "encrypted" file holds garbage; only the reader knows the real bytes.
        const QString path = write_file(m_dir, name, decrypted ? QByteArray("sealed") : webp);
        int reads = 0;
        set_encrypted_asset_reader([&](const QString &asked) {
            ++reads;
            // Any path other than the one asked for yields no bytes, so a movie that passes a
            // changed path fails the validity check below.
            return asked == path ? webp : QByteArray();
        });
        QObject parent;
        QMovie *movie = animation_movie(path, &parent);
        QCOMPARE(movie->parent(), &parent);
        QVERIFY(movie->isValid());
        QCOMPARE(reads, decrypted ? 1 : 0);
        if (decrypted)
            QCOMPARE(movie->format(), QByteArray("webp"));
        QVERIFY(movie->jumpToFrame(0));
        QCOMPARE(movie->currentImage().size(), QSize(40, 20));
    }

    void unreadable_encrypted_files_give_invalid_movies_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("value failure") << 0;
        QTest::newRow("io failure") << 1;
        QTest::newRow("empty bytes") << 2;
        // This row installs nothing and relies on cleanup having cleared the reader of the row
        // before.
        QTest::newRow("no reader installed") << 3;
    }

    void unreadable_encrypted_files_give_invalid_movies() {
        QFETCH(int, failure);
        const QString path = write_file(m_dir, QStringLiteral("b.kezuenc"), "sealed");
        if (failure != 3) {
            set_encrypted_asset_reader([failure](const QString &) -> QByteArray {
                if (failure == 0)
                    throw ValueError(QStringLiteral("bad magic"));
                // Neither kind of exception may leave animation_movie; the caller gets an invalid
                // movie in both cases, just as for empty bytes.
                if (failure == 1)
                    throw std::runtime_error("read failed");
                return {};
            });
        }
        // The movie is made without a parent here, so the test has to own it.
        std::unique_ptr<QMovie> movie(animation_movie(path));
        QVERIFY(movie);
        QVERIFY(!movie->isValid());
    }

    // A plain file is read in the format its name gives, or as bytes are; a vector drawing (which
    // the image library would render for minutes) never finds its decoder.
    void plain_files_keep_to_their_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QByteArray drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\">";
        // Repeats the circle until the drawing reaches at least 506 * 1024 = 518144 bytes, then
        // closes the tag, so it is a well-formed but large file.
        while (drawing.size() < 506 * 1024)
            drawing += "<circle cx=\"240\" cy=\"240\" r=\"230\" fill=\"#f05047\"/>";
        drawing += "</svg>";
        const QByteArray webp = animated_webp(QSize(40, 20), FRAME_COLOURS, 40);
        QTest::newRow("webp") << "a.webp" << webp << true;
        QTest::newRow("upper-case name") << "a.WEBP" << webp << true;
        QTest::newRow("webp under another name") << "a.anim" << webp << true;
        QTest::newRow("drawing named webp") << "d.webp" << drawing << false;
        QTest::newRow("drawing named gif") << "d.gif" << drawing << false;
        QTest::newRow("drawing named svg") << "d.svg" << drawing << false;
        // A known suffix settles the format, so WebP bytes are not recognised under a GIF name,
        // while the unknown suffix .anim above leaves the choice to the bytes.
        QTest::newRow("webp named gif") << "w.gif" << webp << false;
    }
    void plain_files_keep_to_their_names() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        std::unique_ptr<QMovie> movie(animation_movie(write_file(m_dir, name, bytes)));
        QCOMPARE(movie->isValid(), valid);
        // The result is not checked because the jump is expected to fail in the invalid rows; what
        // counts is whether an image exists afterwards.
        movie->jumpToFrame(0);
        QCOMPARE(movie->currentImage().isNull(), !valid);
    }

    void non_riff_bytes_play_as_gif() {
        set_encrypted_asset_reader([](const QString &) { return QByteArray("GIF89a-not-really"); });
        std::unique_ptr<QMovie> movie(animation_movie(write_file(m_dir, QStringLiteral("c.kezuenc"), "x")));
        // Only the chosen format is compared, since these bytes hold no real animation to decode.
        QCOMPARE(movie->format(), QByteArray("gif"));
    }

    // Every frame is decoded once: the second time round, the movie shows the very pixmaps of the
    // first loop (same cache keys) instead of new decodes.
    void second_loop_reuses_decoded_frames() {
        const QString path =
            write_file(m_dir, QStringLiteral("d.webp"), animated_webp(QSize(60, 30), FRAME_COLOURS, 20));
        std::unique_ptr<QMovie> movie(animation_movie(path));
        QHash<int, qint64> first_loop;
        QHash<int, qint64> second_loop;
        int loops = 0;
        connect(movie.get(), &QMovie::frameChanged, this, [&](int frame) {
            // Frame 0 opens each loop. Its first arrival sets loops to 1, so frames 0 to 2 go into
            // first_loop; its second makes it 2, and everything from then on goes into
            // second_loop.
            if (frame == 0)
                ++loops;
            auto &seen = loops <= 1 ? first_loop : second_loop;
            seen.insert(frame, movie->currentPixmap().cacheKey());
        });
        movie->start();
        // Waits until all three frame numbers have come round again, which needs the movie to keep
        // looping; a movie that ended after one loop would time out here.
        QTRY_VERIFY(second_loop.size() == FRAME_COLOURS.size());
        movie->stop();
        QCOMPARE(first_loop.size(), FRAME_COLOURS.size());
        QCOMPARE(second_loop, first_loop);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestAnimationMovie)
#include "tst_animation_movie.moc"

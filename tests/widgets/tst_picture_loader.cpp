// Received pictures as the chat, the pet's card and the viewer decode them: from files made here,
// honest and hostile, through PictureLoader on the thread pool.
#include "common/constants.h"
#include "widgets/picture_loader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace lintor;

namespace {

// Depends on Qt having a writer for the format; WebP comes from a plugin, and without it the
// result would be empty.
QByteArray encoded(const QSize &size, const char *format) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(0x7FB0D0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// Vector drawing the image library would happily render, slowly: blur on blur over many shapes.
QByteArray heavy_svg() {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\"><defs>"
                     "<filter id=\"b\"><feGaussianBlur stdDeviation=\"90\"/></filter></defs>";
    // The filter is defined once and referenced by each circle, so every added line costs another
    // wide blur.
    while (svg.size() < 506 * 1024)
        svg += "<circle cx=\"240\" cy=\"240\" r=\"230\" fill=\"#f05047\" filter=\"url(#b)\"/>";
    return svg + "</svg>";
}

// Stores the lowest count bytes of value, low byte first, over bytes that must already exist. For
// example, 4999 is 0x1387 and becomes 87 13 00 with a count of 3.
void put_le(QByteArray &bytes, qsizetype at, quint32 value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// An extended WebP whose canvas claims `size`, followed by a real small picture.
QByteArray claimed_canvas(const QSize &size) {
    // Cuts off the 12-byte RIFF header of the small file, leaving just its chunks to go behind the
    // new one.
    const QByteArray inner = encoded(QSize(8, 8), "webp").mid(12);
    // The 14 zero bytes hold the size field of the VP8X chunk and its 10-byte payload. The flags
    // stay zero; the calls below fill in the rest.
    QByteArray bytes = "RIFF____WEBPVP8X" + QByteArray(14, '\0') + inner;
    // The RIFF size leaves out the 8 bytes of the tag and the size field itself. Width and height
    // are stored less one in three bytes each, at offsets 24 and 27.
    put_le(bytes, 4, quint32(bytes.size() - 8), 4);
    put_le(bytes, 16, 10, 4);
    put_le(bytes, 24, quint32(size.width() - 1), 3);
    put_le(bytes, 27, quint32(size.height() - 1), 3);
    return bytes;
}

} // namespace

// Each test writes its files, starts a load and listens for loaded or failed. Decoding happens on
// the global thread pool, so the answers only arrive while an event loop runs.
class TestPictureLoader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Decodes may still be running when the last test ends; they must finish before the directory
    // and the application go away.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void decodes_only_what_it_should_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        // An empty size asks for the picture as it is. Otherwise it is shrunk to fit with its
        // proportions kept: 1200 x 600 into 240 x 180 scales by 0.2 to 240 x 120.
        QTest::addColumn<QSize>("fit");
        QTest::addColumn<QSize>("expected"); // empty: refused
        QTest::newRow("webp thumbnail")
            << encoded(QSize(480, 320), "webp") << "a.thumb.webp" << QSize() << QSize(480, 320);
        QTest::newRow("webp shrunk while decoding")
            << encoded(QSize(1200, 600), "webp") << "b.png" << QSize(240, 180) << QSize(240, 120);
        QTest::newRow("png full picture")
            << encoded(QSize(30, 20), "png") << "c.png" << QSize() << QSize(30, 20);
        QTest::newRow("jpeg full picture")
            << encoded(QSize(64, 48), "jpeg") << "d.png" << QSize(32, 32) << QSize(32, 24);
        QTest::newRow("svg as thumbnail") << heavy_svg() << "e.thumb.webp" << QSize() << QSize();
        QTest::newRow("svg as full picture") << heavy_svg() << "f.png" << QSize() << QSize();
        QTest::newRow("png as thumbnail")
            << encoded(QSize(30, 20), "png") << "g.thumb.webp" << QSize() << QSize();
        QTest::newRow("bmp") << encoded(QSize(30, 20), "bmp") << "h.png" << QSize() << QSize();
        QTest::newRow("truncated webp")
            << encoded(QSize(480, 320), "webp").left(200) << "i.thumb.webp" << QSize() << QSize();
        // The header claims 25,005,000 pixels while the file holds an 8 x 8 picture, so the
        // refusal has to come from the claimed size.
        QTest::newRow("canvas above the pixel limit")
            << claimed_canvas(QSize(5000, 5001)) << "j.thumb.webp" << QSize() << QSize();
        QTest::newRow("empty") << QByteArray() << "k.png" << QSize() << QSize();
        // An empty name means no file is written, and the load gets a path where nothing exists.
        QTest::newRow("missing") << QByteArray("-") << "" << QSize() << QSize();
    }
    void decodes_only_what_it_should() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QSize, fit);
        QFETCH(QSize, expected);
        QString path = m_dir.filePath(QStringLiteral("absent.png"));
        if (!name.isEmpty()) {
            path = m_dir.filePath(name);
            // Closed at the end of this block, so that the bytes are on disk before the loader
            // opens the file.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        PictureLoader loader;
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        QSignalSpy failed(&loader, &PictureLoader::failed);
        loader.load(path, fit);
        // Whichever of the two comes: waiting for `loaded` alone would sit out its whole timeout
        // on every refused file (and give up on a slow honest decode under the sanitizers).
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() || !failed.isEmpty(), 60000);
        if (expected.isEmpty()) {
            QCOMPARE(failed.size(), 1);
            QVERIFY(loaded.isEmpty());
            return;
        }
        QCOMPARE(loaded.size(), 1);
        // The signal carries the path first and the decoded image second.
        QCOMPARE(loaded.at(0).at(1).value<QImage>().size(), expected);
    }

    void hostile_thumbnail_never_holds_the_gui_thread() {
        const QString path = m_dir.filePath(QStringLiteral("hostile.thumb.webp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(heavy_svg());
        // Closed by hand because the object outlives the load; buffered bytes might otherwise be
        // missing from the file.
        file.close();
        PictureLoader loader;
        QSignalSpy failed(&loader, &PictureLoader::failed);
        QElapsedTimer clock;
        clock.start();
        loader.load(path);
        // Nothing reported synchronously: the GUI thread went on at once.
        QVERIFY(failed.isEmpty());
        QVERIFY(loader.loading());
        // Runs the event loop until the refusal comes, for at most the default five seconds.
        // Rendering the drawing would take longer, so passing also shows that it was turned away
        // early.
        QVERIFY(failed.wait());
        qInfo("hostile thumbnail refused after %lld ms", clock.elapsed());
    }

    void only_the_latest_load_reports() {
        const QString first = m_dir.filePath(QStringLiteral("first.png"));
        const QString second = m_dir.filePath(QStringLiteral("second.png"));
        for (const QString &path : {first, second}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(encoded(QSize(20, 20), "webp"));
        }
        PictureLoader loader;
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        loader.load(first);
        loader.load(second);
        QVERIFY(loaded.wait());
        // The first decode may still be running when the second reports. Emptying the pool and
        // then the event queue gives a stale answer every chance to appear before the signals are
        // counted.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.at(0).at(0).toString(), second);
    }

    void cancelled_load_reports_nothing() {
        const QString path = m_dir.filePath(QStringLiteral("cancelled.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(encoded(QSize(20, 20), "png"));
        file.close();
        PictureLoader loader;
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        QSignalSpy failed(&loader, &PictureLoader::failed);
        loader.load(path);
        loader.cancel();
        // Cancelling takes effect at once for the caller, even if a worker is still busy with the
        // file.
        QVERIFY(!loader.loading());
        // Both steps are needed: the worker has to finish, and anything it queued has to be
        // delivered, before silence proves that the result was dropped.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(loaded.isEmpty());
        QVERIFY(failed.isEmpty());
        QVERIFY(!loader.loading());
    }

private:
    // Holds the files of all tests; their names differ from test to test, so none overwrites
    // another's.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestPictureLoader)
#include "tst_picture_loader.moc"

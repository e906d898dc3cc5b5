/*
 * Checks what dragged_payload() makes of a QMimeData object: which drags it accepts, which kind it
 * names, and which text or pixmap it hands back. Each row of recognise_data() describes one drag
 * in a small notation; recognise() turns that into files and URLs in a temporary folder, builds
 * the mime data and compares the outcome. The two directories have to exist before the rows run,
 * because a "dir:" entry is resolved to a path without creating anything. Raw image data has its
 * own case, since the table never looks at the pixmap.
 */
#include "pet/drop_payload.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace lintor;

class TestDropPayload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recognise_data();
    void recognise();
    void raw_image_data_gives_a_pixmap();

private:
    QString make_file(const QString &name);
    // Shared by all rows and removed, with everything in it, when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestDropPayload::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    // A directory with a picture's name, for the row in which being a directory has to outweigh
    // the extension.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("album.png")));
}

// Returns the path of a fixture file, creating it on first use. The content is the single byte
// "x", so a file named photo.png holds no picture, and rows expecting local_image pass on the name
// alone.
QString TestDropPayload::make_file(const QString &name) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    return path;
}

// How each drag is described: "urls" lists the URLs ("file:NAME" names a fixture file), "image"
// adds image data, "text" adds plain text.
void TestDropPayload::recognise_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind"); // empty: refused
    // Expected text of the payload, in the same "file:" and "dir:" notation as "urls".
    QTest::addColumn<QString>("value");

    QTest::newRow("local image") << QStringList{"file:photo.png"} << false << ""
                                 << "local_image"
                                 << "file:photo.png";
    QTest::newRow("capital JPG is an image") << QStringList{"file:HOLIDAY.JPG"} << false << ""
                                             << "local_image"
                                             << "file:HOLIDAY.JPG";
    QTest::newRow("webp image") << QStringList{"file:sticker.webp"} << false << ""
                                << "local_image"
                                << "file:sticker.webp";
    QTest::newRow("pdf is a file") << QStringList{"file:report.pdf"} << false << ""
                                   << "file"
                                   << "file:report.pdf";
    QTest::newRow("file without extension") << QStringList{"file:README"} << false << ""
                                            << "file"
                                            << "file:README";
    // Caught as a file, so that sending it can give its reason.
    QTest::newRow("folder caught as a file") << QStringList{"dir:folder"} << false << ""
                                             << "file"
                                             << "dir:folder";
    QTest::newRow("folder named like a picture is still a file")
        << QStringList{"dir:album.png"} << false << ""
        << "file"
        << "dir:album.png";
    // The path is local but nothing is created there, so a URL to a file that no longer exists
    // must give no payload at all.
    QTest::newRow("vanished file refused") << QStringList{"missing:gone.png"} << false << ""
                                           << ""
                                           << "";
    // The image data is there to tempt a fallback: more than one URL must refuse the whole drag,
    // not turn it into image_data.
    QTest::newRow("two files refused even with image")
        << QStringList{"file:a.png", "file:b.png"} << true << ""
        << ""
        << "";
    // The path ends in "view", which is no picture extension. The image data beside the URL is
    // what makes this a remote_image; compare the "web link" row, which has none.
    QTest::newRow("web image by data") << QStringList{"https://example.com/view?id=3"} << true << ""
                                       << "remote_image"
                                       << "https://example.com/view?id=3";
    QTest::newRow("web image by extension") << QStringList{"http://example.com/cat.GIF"} << false << ""
                                            << "remote_image"
                                            << "http://example.com/cat.GIF";
    // QUrl lower-cases the scheme while parsing, hence the lower-case address in the expected
    // value.
    QTest::newRow("upper-case scheme is web") << QStringList{"HTTPS://example.com/page"} << false << ""
                                              << "link"
                                              << "https://example.com/page";
    QTest::newRow("web link") << QStringList{"https://example.com/article"} << false << ""
                              << "link"
                              << "https://example.com/article";
    // A URL of an unsupported scheme must not end the search: the plain text in the same drag is
    // still tried.
    QTest::newRow("other scheme falls through to text")
        << QStringList{"ftp://example.com/x"} << false << "https://example.com/t"
        << "link"
        << "https://example.com/t";
    QTest::newRow("other scheme, nothing else") << QStringList{"mailto:a@example.com"} << false << ""
                                                << ""
                                                << "";
    QTest::newRow("text link trimmed") << QStringList{} << false << "  https://example.com/a  "
                                       << "link"
                                       << "https://example.com/a";
    // The whole text has to be a link; an address after other words does not count.
    QTest::newRow("plain text refused") << QStringList{} << false << "hello https://x"
                                        << ""
                                        << "";
    QTest::newRow("image data") << QStringList{} << true << ""
                                << "image_data"
                                << "";
    QTest::newRow("nothing") << QStringList{} << false << ""
                             << ""
                             << "";
}

void TestDropPayload::recognise() {
    QFETCH(QStringList, urls);
    QFETCH(bool, image);
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QFETCH(QString, value);

    // Maps a fixture entry to a local path: "file:photo.png" drops five characters and creates
    // photo.png. An empty result means no fixture prefix matched, and the caller then parses the
    // entry as an ordinary URL.
    const auto resolve = [this](const QString &spec) -> QString {
        if (spec.startsWith(QLatin1String("file:")))
            return make_file(spec.mid(5));
        if (spec.startsWith(QLatin1String("dir:")))
            return m_dir.filePath(spec.mid(4));
        if (spec.startsWith(QLatin1String("missing:")))
            return m_dir.filePath(spec.mid(8));
        return {};
    };
    QMimeData data;
    QList<QUrl> list;
    for (const QString &url : urls) {
        const QString local = resolve(url);
        list << (local.isEmpty() ? QUrl(url) : QUrl::fromLocalFile(local));
    }
    // Left unset when empty, so that rows without URLs carry no URL list whatsoever.
    if (!list.isEmpty())
        data.setUrls(list);
    if (image) {
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        data.setImageData(picture);
    }
    // Beside a URL list the text is added as raw text/plain bytes; the ftp row is the one that
    // takes that branch.
    if (!text.isEmpty() && list.isEmpty())
        data.setText(text);
    else if (!text.isEmpty())
        data.setData(QStringLiteral("text/plain"), text.toUtf8());

    const std::optional<DropPayload> payload = dragged_payload(&data);
    if (kind.isEmpty()) {
        // The failure message names the kind that was wrongly recognised. Its conditional avoids
        // reading an empty optional when the drag was refused as expected.
        QVERIFY2(!payload, qPrintable(payload ? payload->kind_name() : QString()));
        return;
    }
    QVERIFY(payload);
    QCOMPARE(payload->kind_name(), kind);
    // Builds the path without creating anything; resolve() has already made the file.
    const QString expected = value.startsWith(QLatin1String("file:"))  ? m_dir.filePath(value.mid(5))
                             : value.startsWith(QLatin1String("dir:")) ? m_dir.filePath(value.mid(4))
                                                                       : value;
    // For image_data the payload is the picture, so the text is not compared.
    if (payload->kind != DropPayload::Kind::ImageData)
        QCOMPARE(payload->text, expected);
}

void TestDropPayload::raw_image_data_gives_a_pixmap() {
    QMimeData data;
    QImage picture(12, 7, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    data.setImageData(picture);
    const std::optional<DropPayload> payload = dragged_payload(&data);
    QVERIFY(payload);
    // The sides differ, so a pixmap with width and height swapped would be noticed.
    QCOMPARE(payload->pixmap.size(), QSize(12, 7));
}

QTEST_MAIN(TestDropPayload)
#include "tst_drop_payload.moc"

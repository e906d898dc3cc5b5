// GLib, under libvips, names members "signals": it must come before Qt defines that word.
#include <vips/vips8>

#include "attachments/attachment_texts.h"
#include "attachments/image_preparation.h"
#include "common/constants.h"
#include "common/value_error.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace lintor;
using vips::VImage;

namespace {

// Encodes into memory through Qt. The default quality of -1 leaves the choice to Qt's encoder. The
// result of save() is not looked at, so a format Qt cannot write gives back an empty array.
QByteArray encoded(const QImage &image, const char *format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A picture with some detail, so that encoders have something to do.
QImage pattern(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    // Pixels are written below as 32-bit QRgb values, so the format must be one with four bytes
    // per pixel. A three-byte format such as RGB888 would be overrun at the end of a row. Only
    // every seventh row is painted; the others keep the fill colour.
    QImage image(width, height, format);
    image.fill(QColor(200, 120, 90));
    for (int y = 0; y < height; y += 7) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 3) & 255, (y * 5) & 255, 128);
    }
    return image;
}

// The CRC-32 that ends a PNG chunk, worked out bit by bit without a table. The expression 0u - (c
// & 1u) is a mask: a low bit of 1 gives 0xffffffff and lets the polynomial through, a low bit of 0
// gives 0 and leaves a plain shift.
quint32 png_crc(const QByteArray &bytes) {
    quint32 c = 0xffffffffu;
    for (unsigned char byte : bytes) {
        c ^= byte;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// A chunk is length, type, data and CRC. The length counts the data alone, while the CRC covers
// type and data. QDataStream writes big-endian by default, as PNG wants. Type and data are
// appended raw, because streaming a QByteArray would put a length of its own in front. The second
// stream is opened after that append so that it starts at the new end.
void append_chunk(QByteArray &png, const QByteArray &type, const QByteArray &data) {
    QDataStream out(&png, QIODevice::Append);
    out << quint32(data.size());
    png.append(type + data);
    QDataStream tail(&png, QIODevice::Append);
    tail << png_crc(type + data);
}

// A PNG whose header claims a size, followed by a few bytes of pixel data that are no pixels.
// Enough to be refused on its header, before anything is decoded.
QByteArray png_header_only(quint32 width, quint32 height) {
    QByteArray ihdr;
    QDataStream out(&ihdr, QIODevice::WriteOnly);
    // Two 4-byte sizes and five single bytes make the 13 bytes of an IHDR: 8 bits per channel,
    // colour type 2 (RGB), then compression, filter and interlace at 0.
    out << width << height << quint8(8) << quint8(2) << quint8(0) << quint8(0) << quint8(0);
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    append_chunk(png, "IHDR", ihdr);
    append_chunk(png, "IDAT", QByteArray(16, '\x01'));
    append_chunk(png, "IEND", {});
    return png;
}

// libvips reads lazily and refers to the caller's buffer. copy_memory() decodes at once into
// memory of its own, so callers may pass a temporary array. Damaged pixel data also throws here
// and not at some later access.
VImage vips_of(const QByteArray &bytes) {
    return VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "").copy_memory();
}

// The suffix picks the libvips encoder. The library allocates the output buffer, so it is copied
// into the array and then released with g_free.
QByteArray vips_saved(const VImage &image, const char *suffix) {
    void *data = nullptr;
    size_t length = 0;
    image.write_to_buffer(suffix, &data, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    g_free(data);
    return bytes;
}

// A WebP file keeps lossless pixels in a chunk named "VP8L" and lossy ones in "VP8 ", so finding
// the name tells the two apart without decoding.
bool lossless_webp(const QByteArray &webp) {
    return webp.contains("VP8L");
}

// An empty string means the picture was accepted. Only ValueError is caught; an exception of
// another type leaves the helper and fails the test.
QString failure_of(const QByteArray &content, bool screenshot = false) {
    try {
        prepare_image(content, screenshot);
    } catch (const ValueError &error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestImagePreparation : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots, the _data ones included. That order matters
    // because variants_data() already uses libvips to build a row.
    void initTestCase() { QVERIFY(VIPS_INIT("tst_image_preparation") == 0); }

    void variants_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("screenshot");
        QTest::addColumn<QSize>("full");
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<bool>("lossless");

        // The longer side is brought down to 2560 and 480: 2560 / 5000 = 0.512 gives 3000 * 0.512
        // = 1536, and 480 / 5000 = 0.096 gives 288.
        QTest::newRow("large PNG shrinks, lossless")
            << encoded(pattern(5000, 3000), "PNG") << false << QSize(2560, 1536) << QSize(480, 288) << true;
        QTest::newRow("small JPEG is not enlarged, lossy")
            << encoded(pattern(300, 200), "JPEG", 90) << false << QSize(300, 200) << QSize(300, 200) << false;
        // Here the height rules: 1000 * 2560 / 3000 = 853.3, expected as 853, and 1000 * 480 /
        // 3000 = 160.
        QTest::newRow("portrait JPEG fits by its height") << encoded(pattern(1000, 3000), "JPEG", 90) << false
                                                          << QSize(853, 2560) << QSize(160, 480) << false;
        QTest::newRow("BMP is lossless")
            << encoded(pattern(640, 480), "BMP") << false << QSize(640, 480) << QSize(480, 360) << true;
        // The same kind of source as the lossy JPEG rows; only the screenshot flag turns the full
        // picture lossless.
        QTest::newRow("screenshot JPEG is lossless")
            << encoded(pattern(800, 600), "JPEG", 90) << true << QSize(800, 600) << QSize(480, 360) << true;
        QTest::newRow("WebP source is lossy")
            << vips_saved(vips_of(encoded(pattern(600, 600), "PNG")), ".webp") << false << QSize(600, 600)
            << QSize(480, 480) << false;
    }
    void variants() {
        QFETCH(QByteArray, content);
        QFETCH(bool, screenshot);
        QFETCH(QSize, full);
        QFETCH(QSize, thumbnail);
        QFETCH(bool, lossless);

        const PreparedImage prepared = prepare_image(content, screenshot);
        QCOMPARE(QSize(prepared.image.width, prepared.image.height), full);
        QCOMPARE(QSize(prepared.thumbnail.width, prepared.thumbnail.height), thumbnail);
        QCOMPARE(prepared.image.mime_type, QStringLiteral("image/webp"));
        QCOMPARE(prepared.thumbnail.mime_type, QStringLiteral("image/webp"));
        QCOMPARE(lossless_webp(prepared.image.data), lossless);
        // The thumbnail is expected to be lossy in every row, even where the full picture is
        // lossless.
        QVERIFY(!lossless_webp(prepared.thumbnail.data));
        QVERIFY(prepared.thumbnail.data.size() <= MAX_THUMBNAIL_BYTES);
        // What the variant says is what it holds.
        const VImage decoded = vips_of(prepared.image.data);
        QCOMPARE(QSize(decoded.width(), decoded.height()), full);
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");

        QTest::newRow("empty") << QByteArray() << attachment_texts::IMAGE_EMPTY_OR_LARGE;
        QTest::newRow("one byte over 10 MiB")
            << QByteArray(int(MAX_BYTES) + 1, '\x89') << attachment_texts::IMAGE_EMPTY_OR_LARGE;
        QTest::newRow("ten bytes of text") << QByteArray("not a pic!") << attachment_texts::IMAGE_UNREADABLE;
        // 5101 x 4901 = 25000001.
        QTest::newRow("one pixel over the limit")
            << png_header_only(5101, 4901) << attachment_texts::IMAGE_TOO_MANY_PIXELS;
        QTest::newRow("header claims 20000 x 20000")
            << png_header_only(20000, 20000) << attachment_texts::IMAGE_TOO_MANY_PIXELS;
        // The first half still holds the signature and a header of 400 x 300, well under the pixel
        // limit. The refusal therefore has to come from the missing pixel data.
        const QByteArray png = encoded(pattern(400, 300), "PNG");
        QTest::newRow("truncated PNG") << png.left(png.size() / 2) << attachment_texts::IMAGE_UNREADABLE;
        // An intact picture that libvips itself has just written, so it is the format that gets
        // refused and not damage.
        QTest::newRow("TIFF is not a format we read")
            << vips_saved(vips_of(png), ".tif") << attachment_texts::IMAGE_UNREADABLE;
        QTest::newRow("SVG is not a format we read")
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>")
            << attachment_texts::IMAGE_UNREADABLE;
        // The signature matches BMP, but every field behind it is all ones. The expected answer is
        // "unreadable", not "too many pixels".
        QTest::newRow("BMP header with a bogus size")
            << QByteArray("BM") + QByteArray(60, '\xff') << attachment_texts::IMAGE_UNREADABLE;
    }
    void refusals() {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QCOMPARE(failure_of(content), text);
    }

    // Exactly 25000000 pixels are accepted (one more is in the refusals).
    void exact_pixel_limit() {
        QImage limit(5000, 5000, QImage::Format_RGB888);
        limit.fill(Qt::darkCyan);
        QCOMPARE(failure_of(encoded(limit, "PNG")), QString());
    }

    void exif_orientation_is_applied_and_dropped() {
        // 300 wide, 100 high, marked "turn a quarter clockwise to view".
        VImage wide = vips_of(encoded(pattern(300, 100), "PNG")).copy();
        wide.set("orientation", 6);
        // The saver must really have written the tag; without the next check the test could pass
        // on a JPEG that was never marked.
        const QByteArray jpeg = vips_saved(wide, ".jpg");
        QVERIFY(jpeg.contains("Exif"));
        const PreparedImage prepared = prepare_image(jpeg);
        QCOMPARE(QSize(prepared.image.width, prepared.image.height), QSize(100, 300));
        QCOMPARE(QSize(prepared.thumbnail.width, prepared.thumbnail.height), QSize(100, 300));
        // Both sides are below 480, so neither variant is scaled and both show just the swapped
        // sides. WebP chunk names have four characters, hence the space that ends "XMP ".
        for (const QByteArray &webp : {prepared.image.data, prepared.thumbnail.data}) {
            QVERIFY(!webp.contains("EXIF"));
            QVERIFY(!webp.contains("Exif"));
            QVERIFY(!webp.contains("ICCP"));
            QVERIFY(!webp.contains("XMP "));
        }
    }

    void transparency_is_kept() {
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The opaque block covers x 50 to 149 and y 25 to 74. Point (0, 0) lies outside it and
        // (100, 50) inside. At 200 x 100 the thumbnail is not scaled, so the same points serve
        // both variants. Alpha is the last band, hence back().
        for (int x = 50; x < 150; ++x)
            for (int y = 25; y < 75; ++y)
                image.setPixel(x, y, qRgba(240, 80, 71, 255));
        const PreparedImage prepared = prepare_image(encoded(image, "PNG"));
        for (const QByteArray &webp : {prepared.image.data, prepared.thumbnail.data}) {
            const VImage decoded = vips_of(webp);
            QVERIFY(decoded.has_alpha());
            QCOMPARE(decoded.getpoint(0, 0).back(), 0.0);
            QCOMPARE(decoded.getpoint(100, 50).back(), 255.0);
        }
        QVERIFY(lossless_webp(prepared.image.data));
    }

    void animated_gif_sends_its_first_frame() {
        const VImage red = VImage::black(40, 40).new_from_image({240, 40, 40});
        const VImage blue = VImage::black(40, 40).new_from_image({40, 40, 240});
        VImage frames = red.join(blue, VIPS_DIRECTION_VERTICAL).copy();
        // The joined strip is 40 x 80. The page height of 40 is what makes the saver cut it into
        // two frames of 40 x 40.
        frames.set("page-height", 40);
        const QByteArray gif = vips_saved(frames.cast(VIPS_FORMAT_UCHAR), ".gif");
        const PreparedImage prepared = prepare_image(gif);
        QCOMPARE(QSize(prepared.image.width, prepared.image.height), QSize(40, 40));
        const std::vector<double> pixel = vips_of(prepared.image.data).getpoint(20, 20);
        // The bounds leave room for colour shifts in encoding: red (240, 40, 40) passes both, blue
        // (40, 40, 240) fails both.
        QVERIFY2(pixel[0] > 200 && pixel[2] < 90, "the first frame is the red one");
    }

    void metadata_of_three_bytes() {
        const AttachmentVariant variant{QByteArray("abc"), QStringLiteral("image/webp"), 7, 9};
        // The digests below are the published SHA-256 and MD5 values for "abc", so they hold only
        // if exactly the three data bytes are hashed.
        const Json details = variant_metadata(variant);
        QCOMPARE(details["size"].get<qint64>(), 3);
        QCOMPARE(qstr(details["sha256"].get<std::string>()),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(qstr(details["md5"].get<std::string>()), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        QCOMPARE(qstr(details["mime_type"].get<std::string>()), QStringLiteral("image/webp"));
        QCOMPARE(details["width"].get<int>(), 7);
        QCOMPARE(details["height"].get<int>(), 9);
        // A variant built without sizes reports 0 for both; the keys are still there.
        const Json file = variant_metadata({QByteArray("abc"), QStringLiteral("application/octet-stream")});
        QCOMPARE(file["width"].get<int>(), 0);
        QCOMPARE(file["height"].get<int>(), 0);
    }
};

QTEST_GUILESS_MAIN(TestImagePreparation)
#include "tst_image_preparation.moc"

/*
 * Checks the path from an icon name to painted pixels: a file found in the icon directories is
 * recoloured as SVG text, remembered, and drawn through a QIcon. The SVG tests parse the returned
 * bytes, while the painting tests sample one pixel that the fixture's stroke covers. The directory
 * list is state shared by the whole process, so init() points it back at the fixtures before each
 * test and a test that needs other files changes it afterwards. Failures come in two kinds: an
 * unreadable file gives a blank icon, an unknown name or tone raises ValueError.
 */
#include "common/value_error.h"
#include "widgets/kezu_icon.h"

#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace lintor;

// Test columns carry their values through Qt's meta-type system, so both enums are declared to it.
// The macro belongs at global scope, hence the full names.
Q_DECLARE_METATYPE(lintor::IconTone)
Q_DECLARE_METATYPE(QIcon::Mode)

namespace {

QString fixture_dir() {
    // The two adjacent literals are joined at compile time, which requires the macro to expand to
    // a string literal.
    return QStringLiteral(LINTOR_TEST_DATA_DIR "/icons");
}

struct Root {
    QString stroke;
    QString fill;
    QStringList child_strokes;
    int child_count = 0;
};

// The first start element is taken as the root; later ones count as children at whatever depth
// they sit. A missing attribute reads as an empty string, and a parse error ends the loop with
// what was gathered so far.
Root parse_root(const QByteArray &svg) {
    Root root;
    QXmlStreamReader reader(svg);
    bool first = true;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (first) {
            root.stroke = reader.attributes().value(QStringLiteral("stroke")).toString();
            root.fill = reader.attributes().value(QStringLiteral("fill")).toString();
            first = false;
        } else {
            ++root.child_count;
            root.child_strokes << reader.attributes().value(QStringLiteral("stroke")).toString();
        }
    }
    return root;
}

// The colour of the icon's stroke: the middle of its top edge, which the fixture ring covers.
QColor stroke_pixel(const QPixmap &pixmap) {
    const QImage image = pixmap.toImage();
    // Counted in device pixels: (10, 2) in a 20 pixel image, (15, 2) in one of 30.
    return image.pixelColor(image.width() / 2, 2);
}

// QVERIFY returns only from this helper, so on failure the test is marked as failed but its caller
// runs on. The file is flushed and closed on return, ready to be read.
void write_file(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestKezuIcon : public QObject {
    Q_OBJECT

private slots:
    void init() { set_icon_directories({fixture_dir()}); }

    void recolours_root_only_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<IconTone>("tone");
        QTest::addColumn<QString>("stroke");
        QTest::addColumn<QString>("fill");
        QTest::newRow("ink") << "probe" << IconTone::ink << "#514543"
                             << "none";
        QTest::newRow("muted") << "probe" << IconTone::muted << "#8C7A77"
                               << "none";
        QTest::newRow("accent") << "probe" << IconTone::accent << "#F05047"
                                << "none";
        QTest::newRow("white") << "probe" << IconTone::white << "#FFFDFC"
                               << "none";
        QTest::newRow("success") << "probe" << IconTone::success << "#23996B"
                                 << "none";
        QTest::newRow("danger") << "probe" << IconTone::danger << "#D9433B"
                                << "none";
        QTest::newRow("heart outline") << "heart" << IconTone::accent << "#F05047"
                                       << "none";
        // The name without a file of its own: it takes the outline heart and sets the root's fill
        // to the stroke's colour.
        QTest::newRow("heart-filled") << "heart-filled" << IconTone::accent << "#F05047"
                                      << "#F05047";
    }

    void recolours_root_only() {
        QFETCH(QString, name);
        QFETCH(IconTone, tone);
        QFETCH(QString, stroke);
        QFETCH(QString, fill);
        const QByteArray svg = svg_bytes(name, tone_color(tone));
        const Root root = parse_root(svg);
        // Elements keep their plain names (some SVG readers do not resolve prefixes).
        QVERIFY(svg.contains("<svg ") && !svg.contains(":svg"));
        QCOMPARE(root.stroke, stroke);
        QCOMPARE(root.fill, fill);
        // Shapes keep inheriting: nothing is written onto them.
        QCOMPARE(root.child_count, 1);
        // A single empty entry means that the one shape has no stroke attribute.
        QCOMPARE(root.child_strokes, QStringList{QString()});
    }

    void unreadable_files_give_no_svg_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "no-such-icon";
        QTest::newRow("not xml") << "broken";
    }

    void unreadable_files_give_no_svg() {
        QFETCH(QString, name);
        QVERIFY(svg_bytes(name, tone_color(IconTone::ink)).isEmpty());
        // Blank but usable: a build without the fetched icon set must still run.
        const QIcon icon = kezu_icon(name);
        const QImage image = icon.pixmap(QSize(ICON_SIZE, ICON_SIZE)).toImage();
        QCOMPARE(image.size(), QSize(ICON_SIZE, ICON_SIZE));
        // The spot where stroke_pixel() finds the ring in a 20 pixel icon; zero alpha means
        // nothing was painted there.
        QCOMPARE(image.pixelColor(10, 2).alpha(), 0);
    }

    // A missing icon is blank, and says so once instead of once per icon.
    void missing_icons_warn_once() {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        set_icon_directories({empty.path()});
        // Has to come before the calls: the test fails if no matching warning arrives. The quotes
        // in the pattern keep "wifi-off" from matching.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("\"wifi\".*scripts/fetch-icons")));
        // Turns a warning about another missing icon into a failure, so the later misses must stay
        // silent.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("wifi-off|smile")));
        kezu_icon(QStringLiteral("wifi"));
        kezu_icon(QStringLiteral("wifi"), IconTone::muted);
        kezu_icon(QStringLiteral("wifi-off"));
        kezu_reaction_icon();
    }

    void paints_tone_or_disabled_colour_data() {
        QTest::addColumn<IconTone>("tone");
        QTest::addColumn<QIcon::Mode>("mode");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("accent normal") << IconTone::accent << QIcon::Normal << QColor(0xF05047);
        QTest::newRow("ink active") << IconTone::ink << QIcon::Active << QColor(0x514543);
        // The disabled grey replaces the tone altogether: accent and white end in the same colour.
        QTest::newRow("accent disabled") << IconTone::accent << QIcon::Disabled << QColor(0xA39A99);
        QTest::newRow("white disabled") << IconTone::white << QIcon::Disabled << QColor(0xA39A99);
    }

    void paints_tone_or_disabled_colour() {
        QFETCH(IconTone, tone);
        QFETCH(QIcon::Mode, mode);
        QFETCH(QColor, expected);
        // SAVE is drawn with the "download" asset.
        const QIcon icon = kezu_icon(FluentIcon::SAVE, tone);
        const QColor painted = stroke_pixel(icon.pixmap(QSize(ICON_SIZE, ICON_SIZE), 1.0, mode));
        QCOMPARE(painted.rgb(), expected.rgb());
        // QColor::rgb() leaves alpha out, so it is checked separately; 255 shows that the stroke
        // covers the pixel fully.
        QCOMPARE(painted.alpha(), 255);
    }

    void scaled_pixmap_has_device_pixels() {
        const QIcon icon = kezu_icon(FluentIcon::SAVE, IconTone::accent);
        const QPixmap pixmap = icon.pixmap(QSize(ICON_SIZE, ICON_SIZE), 1.5);
        // 20 logical pixels at a ratio of 1.5 make 30 device pixels, so the icon is drawn at full
        // resolution.
        QCOMPARE(pixmap.size(), QSize(30, 30));
        QCOMPARE(pixmap.devicePixelRatio(), 1.5);
        QCOMPARE(stroke_pixel(pixmap).rgb(), QColor(0xF05047).rgb());
    }

    void unknown_names_fail_data() {
        QTest::addColumn<QString>("expected");
        QTest::newRow("kit icon outside the table") << "Unknown UI icon or tone: SEARCH, ink";
        QTest::newRow("unknown tone") << "Unknown UI icon or tone: wifi, purple";
    }

    void unknown_names_fail() {
        QFETCH(QString, expected);
        try {
            // The row's tag selects the call, because the two failures go through different
            // overloads; a renamed tag would fall through to the SEARCH call.
            if (QByteArray(QTest::currentDataTag()) == "unknown tone")
                kezu_icon(QStringLiteral("wifi"), QStringLiteral("purple"));
            else
                kezu_icon(FluentIcon::SEARCH);
            QFAIL("no failure raised");
        } catch (const ValueError &error) {
            QCOMPARE(error.message(), expected);
        }
    }

    void kit_icons_cover_the_kits_own_icons() {
        QCOMPARE(fluent_asset(FluentIcon::FOLDER), std::optional<QString>(QStringLiteral("paperclip")));
        // An icon outside the table has no asset, but the kit can still supply its own drawing.
        QVERIFY(!fluent_asset(FluentIcon::QUICK_NOTE));
        QVERIFY(!kit_icon(FluentIcon::QUICK_NOTE).isNull());
    }

    void memo_keeps_recent_entries_and_drops_the_oldest() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Works on a copy, since the file is rewritten below and the fixture must stay as it is.
        QVERIFY(QFile::copy(fixture_dir() + QStringLiteral("/probe.svg"),
                            dir.filePath(QStringLiteral("probe.svg"))));
        set_icon_directories({dir.path()});
        const QColor accent = tone_color(IconTone::accent);
        // The first request reads the file and stores the result under name and colour.
        const QByteArray first = svg_bytes(QStringLiteral("probe"), accent);
        QVERIFY(!first.isEmpty());

        // A changed file is not read again while its entry is remembered...
        write_file(dir.filePath(QStringLiteral("probe.svg")),
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" stroke=\"red\"><rect/></svg>");
        QCOMPARE(svg_bytes(QStringLiteral("probe"), accent), first);
        // ...but another colour is a new entry.
        QVERIFY(svg_bytes(QStringLiteral("probe"), tone_color(IconTone::muted)).contains("<rect"));

        // SVG_CACHE_CAPACITY newer entries push the first one out.
        for (int i = 0; i < SVG_CACHE_CAPACITY; ++i)
            svg_bytes(QStringLiteral("probe"), QColor(i, 0, 1));
        // The muted entry and the loop's entries were all used after the accent one, so it is the
        // first to go and the file is read afresh. Colour components end at 255, so the loop
        // yields distinct valid colours for a capacity of up to 256.
        QVERIFY(svg_bytes(QStringLiteral("probe"), accent).contains("<rect"));
    }
};

QTEST_MAIN(TestKezuIcon)
#include "tst_kezu_icon.moc"

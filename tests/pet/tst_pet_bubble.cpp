// The bubble rendered with the fonts the pet really gets (fontconfig's, as on the desktop), at
// every size and at 1x and 2x: a message of many lines shows three whole lines, the last ending
// in "…", and none is cut by the card's edge.

#include "pet/pet_window.h"
#include "pet_probe.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace lintor;

namespace {

struct Band {
    int top;
    int bottom;
    int height() const { return bottom - top + 1; }
};

// Rows holding dark text pixels, grouped into bands of consecutive rows (one per line of text);
// the light border is not ink.
QList<Band> ink_bands(const QImage &image, int inset) {
    QList<Band> bands;
    bool in_band = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = inset; x < image.width() - inset && !ink; ++x)
            ink = QColor(image.pixel(x, y)).lightness() < 150;
        if (ink && !in_band)
            bands.append({y, y});
        if (ink)
            bands.last().bottom = y;
        in_band = ink;
    }
    return bands;
}

} // namespace

class TestPetBubble : public QObject {
    Q_OBJECT

private slots:
    void three_whole_lines_data();
    void three_whole_lines();
};

void TestPetBubble::three_whole_lines_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lines");
    const QString long_message =
        QStringLiteral("今天下班路上看到一只特别像你的小猫，蹲在便利店门口晒太阳，"
                       "我忍不住拍了好多张照片，晚上回家给你看好不好？还有周末想去吃那家火锅。");
    const QString two_lines = QStringLiteral("今天下班路上看到一只特别像你的小猫，蹲在门口");
    for (const char *preset : {"small", "standard", "large"}) {
        for (qreal ratio : {1.0, 2.0}) {
            const QByteArray row = QByteArray(preset) + " @" + QByteArray::number(ratio) + "x";
            QTest::newRow(row + " long") << QString::fromLatin1(preset) << ratio << long_message << 3;
            QTest::newRow(row + " short")
                << QString::fromLatin1(preset) << ratio << QStringLiteral("想你了") << 1;
        }
    }
    QTest::newRow("standard @1x two lines") << QStringLiteral("standard") << 1.0 << two_lines << 2;
    QTest::newRow("standard @1x latin words")
        << QStringLiteral("standard") << 1.0
        << QStringLiteral("see you at the station at seven, bring the umbrella and the blue scarf please, "
                          "it is going to rain all evening")
        << 3;
}

void TestPetBubble::three_whole_lines() {
    QFETCH(QString, preset);
    QFETCH(qreal, ratio);
    QFETCH(QString, message);
    QFETCH(int, lines);
    PetWindow pet;
    test::PetProbe(pet).placement().set_size_preset(preset);
    pet.show_message(message);
    PetBubbleLabel *label = test::PetProbe(pet).bubble().label();
    QVERIFY(!label->isHidden());
    label->ensurePolished();

    const QStringList shown = label->shown_lines();
    QCOMPARE(shown.size(), lines);
    if (lines == 3 && message.size() > 40)
        QVERIFY2(shown.last().endsWith(QStringLiteral("…")), qPrintable(shown.last()));

    QImage image(label->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    label->render(&image);
    const QList<Band> bands = ink_bands(image, int(2 * ratio));
    QCOMPARE(int(bands.size()), lines);
    int tallest = 0;
    for (const Band &band : bands)
        tallest = std::max(tallest, band.height());
    for (const Band &band : bands) {
        // A line cut by the card's edge is a band much lower than the others, touching the edge.
        QVERIFY2(band.height() * 4 >= tallest * 3, "a line is cut");
        QVERIFY(band.top > int(ratio));
        QVERIFY(band.bottom < image.height() - 1 - int(ratio));
    }
    const QString dir = qEnvironmentVariable("LINTOR_PET_RENDER_DIR");
    if (!dir.isEmpty())
        image.save(dir + QStringLiteral("/bubble-%1-%2x-%3.png").arg(preset).arg(ratio).arg(lines));
}

QTEST_MAIN(TestPetBubble)
#include "tst_pet_bubble.moc"

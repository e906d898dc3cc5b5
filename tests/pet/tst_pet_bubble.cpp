// The bubble rendered with the fonts the pet really gets (fontconfig's, as on the desktop), at
// every size and at 1x and 2x: a message of many lines shows three whole lines, the last ending
// in "…", and none is cut by the card's edge.

#include "pet/pet_window.h"
#include "pet_probe.h"

#include "pet/pet_bubble.h"
#include "pet/pet_bubble_label.h"
#include "pet/quick_message_input.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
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
    void links_open_on_click_data();
    void links_open_on_click();
    void received_file_names_data();
    void received_file_names();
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

namespace {

// The first point of the label on which a link is drawn, if any.
std::optional<QPoint> link_point(const PetBubbleLabel &label) {
    for (int y = 0; y < label.height(); y += 2)
        for (int x = 0; x < label.width(); x += 2)
            if (!label.link_at(QPoint(x, y)).isEmpty())
                return QPoint(x, y);
    return std::nullopt;
}

void save_render(QWidget &widget, const QString &name) {
    const QString dir = qEnvironmentVariable("LINTOR_PET_RENDER_DIR");
    if (!dir.isEmpty())
        widget.grab().save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
}

} // namespace

// A click on the pet where the bubble draws an address asks for that address, and only for the
// http(s) ones; anywhere else the click opens the composer as before.
void TestPetBubble::links_open_on_click_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("opened"); // empty: no link is drawn
    QTest::newRow("bare link") << "看这个 https://example.com/a?b=1 好玩"
                               << "https://example.com/a?b=1";
    QTest::newRow("long link past the cut")
        << QStringLiteral("想你了").repeated(5) + " https://example.com/" + QString(60, 'x')
        << "https://example.com/" + QString(60, 'x');
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
    QTest::newRow("markup") << "<b onclick=\"x\">点我</b>"
                            << "";
}

void TestPetBubble::links_open_on_click() {
    QFETCH(QString, message);
    QFETCH(QString, opened);
    PetWindow pet;
    pet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pet));
    pet.show_message(message);
    PetBubbleLabel *label = test::PetProbe(pet).bubble().label();
    QVERIFY(!label->isHidden());
    const std::optional<QPoint> at = link_point(*label);
    QCOMPARE(at.has_value(), !opened.isEmpty());
    save_render(pet, QStringLiteral("pet-link-") + QString(QTest::currentDataTag()).replace(' ', '-'));
    if (!at)
        return;
    QSignalSpy links(&pet, &PetWindow::link_open_requested);
    QWidget *surface = test::PetProbe(pet).interaction_surface();
    const QPoint point = surface->mapFromGlobal(label->mapToGlobal(*at));
    QTest::mouseClick(surface, Qt::LeftButton, {}, point);
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.at(0).at(0).toString(), opened);
    QVERIFY(test::PetProbe(pet).quick_input()->isHidden());
}

// A received file's name shows on a line of its own, whole when it fits and cut in the middle
// when not; whatever it holds, the bubble keeps its lines and shows no control character.
void TestPetBubble::received_file_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // the line shown, or empty when it must be elided
    QTest::newRow("short") << "报告.pdf"
                           << "报告.pdf";
    QTest::newRow("path") << "../../etc/passwd"
                          << "passwd";
    QTest::newRow("windows path") << "C:\\Users\\x\\合同.docx"
                                  << "合同.docx";
    QTest::newRow("500 characters") << QString(496, 'a') + ".zip"
                                    << "";
    QTest::newRow("line break") << QString("a\nb.txt") << "a<U+000A>b.txt";
    QTest::newRow("NUL") << QString(QChar(0)) + ".txt"
                         << "<U+0000>.txt";
    QTest::newRow("right-to-left override") << QString("photo\u202Egpj.exe") << "";
    QTest::newRow("empty") << ""
                           << "-";
}

void TestPetBubble::received_file_names() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    PetWindow pet;
    pet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pet));
    pet.show_file_message(QStringLiteral("TA 给你发了一个文件"), name);
    PetBubbleLabel *label = test::PetProbe(pet).bubble().label();
    QVERIFY(!label->isHidden());
    const QStringList lines = label->shown_lines();
    save_render(pet, QStringLiteral("pet-file-") + QString(QTest::currentDataTag()).replace(' ', '-'));
    QCOMPARE(lines.first(), QStringLiteral("TA 给你发了一个文件"));
    if (shown == QLatin1String("-")) {
        QCOMPARE(lines.size(), 1);
        return;
    }
    QCOMPARE(lines.size(), 2);
    const QString line = lines.last();
    for (const QChar c : line) {
        QVERIFY2(c.category() != QChar::Other_Control, qPrintable(line));
        QVERIFY2(c.unicode() < 0x202A || c.unicode() > 0x202E, qPrintable(line));
    }
    const QFontMetrics metrics(label->font());
    QVERIFY(metrics.horizontalAdvance(line) <= label->contentsRect().width());
    if (shown.isEmpty())
        QVERIFY2(line.contains(QStringLiteral("…")) || line.contains(QStringLiteral("<U+202E>")),
                 qPrintable(line));
    else
        QCOMPARE(line, shown);
}

QTEST_MAIN(TestPetBubble)
#include "tst_pet_bubble.moc"

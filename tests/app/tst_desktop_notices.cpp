// What the desktop says outside the pet: the tray's badge and tooltip, the notice after hiding the
// pet, and what a message notice shows of a message.
#include "app/app_texts.h"
#include "app/desktop_tray.h"
#include "app/message_preview.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

using namespace lintor;

namespace {

// A stand-in logo: an opaque disc on a transparent canvas, like the packaged one.
QIcon disc_icon() {
    // A pixmap starts with undefined pixels, so without the transparent fill the checks on the
    // icon's corners would prove nothing.
    QPixmap pixmap(256, 256);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x3B, 0x29, 0x27));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(16, 16, 224, 224));
    // The painter must let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(pixmap);
}

bool is_badge_red(QRgb pixel) {
    return qAlpha(pixel) == 255 && qRed(pixel) > 200 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

} // namespace

// QTest runs each slot once per row of the slot with the same name plus `_data`. The class holds
// no state, so rows and slots don't depend on each other.
class TestDesktopNotices : public QObject {
    Q_OBJECT

private slots:
    // The badge sits in the top right corner at every size a panel asks for, and the corners
    // the logo leaves empty stay transparent: an XEmbed tray shows its own background there.
    void badge_is_drawn_at_every_tray_size_on_a_transparent_canvas_data() {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64})
            QTest::addRow("%d px", size) << size;
    }
    void badge_is_drawn_at_every_tray_size_on_a_transparent_canvas() {
        QFETCH(int, size);
        const QIcon badged = tray_icon_with_badge(disc_icon(), 7);
        // QIcon would scale a larger pixmap down on request, so this makes sure that the icon
        // carries one of exactly this size.
        QVERIFY(badged.availableSizes().contains(QSize(size, size)));
        const QImage image =
            badged.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(size, size));
        // Somewhere in the top right quarter the badge's red shows.
        bool red = false;
        // Scans the top right quarter, for 16 px x 8 to 15 and y 0 to 7, and stops at the first
        // red pixel.
        for (int y = 0; y < size / 2 && !red; ++y)
            for (int x = size / 2; x < size && !red; ++x)
                red = is_badge_red(image.pixel(x, y));
        QVERIFY(red);
        QCOMPARE(qAlpha(image.pixel(0, size - 1)), 0);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // The logo itself still shows in the middle.
        QCOMPARE(qAlpha(image.pixel(size / 2 - 1, size / 2 + 1)), 255);
        QVERIFY(!is_badge_red(image.pixel(size / 2 - 1, size / 2 + 1)));
    }

    void no_unread_leaves_the_icon_as_it_is() {
        const QIcon icon = disc_icon();
        // Copies of a QIcon share their cache key while a newly built one gets another, so equal
        // keys show that nothing was redrawn. A negative count is treated like zero.
        QCOMPARE(tray_icon_with_badge(icon, 0).cacheKey(), icon.cacheKey());
        QCOMPARE(tray_icon_with_badge(icon, -3).cacheKey(), icon.cacheKey());
    }

    void tooltip_counts_unread_data() {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("none") << 0 << QStringLiteral("Kezu桌宠");
        QTest::newRow("one") << 1 << QStringLiteral("Kezu桌宠 · 1 条未读消息");
        QTest::newRow("many, uncapped in words") << 250 << QStringLiteral("Kezu桌宠 · 250 条未读消息");
    }
    void tooltip_counts_unread() {
        QFETCH(int, unread);
        QFETCH(QString, tooltip);
        QCOMPARE(tray_tooltip(unread), tooltip);
    }

    // Each hint names only a way back that works right then.
    void pet_hidden_notice_names_what_works_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("hotkey");
        QTest::addColumn<QString>("text");
        // The four rows cover every combination of the two flags, and even with both false a text
        // is expected.
        QTest::newRow("tray and hotkey")
            << true << true << QStringLiteral("桌宠已隐藏，可按 Alt+H 或从系统托盘恢复。");
        QTest::newRow("tray only") << true << false << QStringLiteral("桌宠已隐藏，可从系统托盘恢复。");
        QTest::newRow("hotkey only") << false << true << QStringLiteral("桌宠已隐藏，可按 Alt+H 恢复。");
        QTest::newRow("neither") << false << false
                                 << QStringLiteral("桌宠已隐藏，再次启动Kezu桌宠即可恢复。");
    }
    void pet_hidden_notice_names_what_works() {
        QFETCH(bool, tray);
        QFETCH(bool, hotkey);
        QFETCH(QString, text);
        QCOMPARE(pet_hidden_notice(tray, hotkey).text, text);
        // Only the sign is checked, so the duration can be tuned without changing this test.
        QVERIFY(pet_hidden_notice(tray, hotkey).duration_ms > 0);
    }

    // What a message notice shows: never raw content of another kind, never several lines.
    void message_preview_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("preview");
        QTest::newRow("text") << "text"
                              << "今晚一起吃饭吗"
                              << "今晚一起吃饭吗";
        // A run of breaks and spaces becomes one space, and the tab at the end is dropped.
        QTest::newRow("text on several lines") << "text"
                                               << "第一行\n\n  第二行\t"
                                               << "第一行 第二行";
        // Nothing is left once the white space is gone, so a general label stands in for the text.
        QTest::newRow("empty text") << "text"
                                    << "  \n"
                                    << "[消息]";
        // The cut result is 120 characters long, with the ellipsis counted: 119 kept and one
        // added.
        QTest::newRow("long text is cut")
            << "text" << QString(500, QChar(u'好')) << QString(119, QChar(u'好')) + QChar(0x2026);
        QTest::newRow("image") << "image"
                               << R"({"image_id":"abc"})"
                               << "[图片]";
        QTest::newRow("unreadable image") << "image"
                                          << "{{{"
                                          << "[图片]";
        QTest::newRow("file") << "file"
                              << R"({"file_name":"报告.pdf","size":3})"
                              << "[文件] 报告.pdf";
        // Valid JSON, but an array has no file name to read; the label then stands alone, without
        // a trailing space.
        QTest::newRow("file without object") << "file"
                                             << "[1,2]"
                                             << "[文件]";
        // The doubled backslash leaves a JSON escape in the content, so the line break only
        // appears once the JSON is decoded. The name has to be flattened after parsing, not
        // before.
        QTest::newRow("file name on lines") << "file"
                                            << "{\"file_name\":\"a\\nb.txt\"}"
                                            << "[文件] a b.txt";
        QTest::newRow("link") << "link"
                              << R"({"url":"https://example.org/x"})"
                              << "[链接] https://example.org/x";
        // The raw string needs its own delimiter `x`, because the content holds `)"`, which would
        // end a plain one early.
        QTest::newRow("link that is no web address") << "link"
                                                     << R"x({"url":"javascript:alert(1)"})x"
                                                     << "[链接]";
        // `null` parses without an error yet is no object, a different case from broken JSON.
        QTest::newRow("unreadable link") << "link"
                                         << "null"
                                         << "[链接]";
        QTest::newRow("reaction") << "meme"
                                  << R"({"meme_id":"m1"})"
                                  << "[表情]";
    }
    void message_preview() {
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(QString, preview);
        // The namespace is needed: inside the class the plain name means this slot, which hides
        // the free function under test.
        QCOMPARE(lintor::message_preview(type, content), preview);
    }
};

// Creates the application object before any slot runs; QPixmap can't be used without one.
QTEST_MAIN(TestDesktopNotices)
#include "tst_desktop_notices.moc"

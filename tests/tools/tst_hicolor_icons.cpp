// The application icon as panels and menus find it: one picture per hicolor size, each of exactly
// that size, made from the logo, under the name the .desktop file gives.
#include <QFile>
#include <QImage>
#include <QTest>

class TestHicolorIcons : public QObject {
    Q_OBJECT

private slots:
    void every_size_is_there_at_its_size_data() {
        QTest::addColumn<int>("size");
        for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
            QTest::addRow("%dx%d", size, size) << size;
    }
    void every_size_is_there_at_its_size() {
        QFETCH(int, size);
        const QString path = QStringLiteral(LINTOR_HICOLOR_DIR "/%1x%1/apps/lintor.png").arg(size);
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        // The logo is round: its corners stay transparent at every size, its middle opaque.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(size - 1, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }

    // The largest one is the logo itself, not a redrawing of it.
    void largest_size_is_the_logo() {
        const QImage logo = QImage(QStringLiteral(LINTOR_LOGO)).convertToFormat(QImage::Format_ARGB32);
        const QImage icon = QImage(QStringLiteral(LINTOR_HICOLOR_DIR "/512x512/apps/lintor.png"))
                                .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(icon, logo);
    }

    void desktop_file_names_the_icon() {
        QFile desktop(QStringLiteral(LINTOR_DESKTOP_FILE));
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        QVERIFY(desktop.readAll().split('\n').contains("Icon=lintor"));
    }
};

QTEST_GUILESS_MAIN(TestHicolorIcons)
#include "tst_hicolor_icons.moc"

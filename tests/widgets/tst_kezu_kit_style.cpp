/*
 * Checks how the kit's style rules share the application style sheet with the application's own
 * rules. One test paints a button and samples its background, once per data row; the other reads
 * the sheet text after two kit line edits have been built. Both work on the sheet held by qApp, so
 * cleanup() empties it after each run and no rules carry over.
 */
#include "widgets/kezu_kit_style.h"
#include "widgets/kezu_line_edit.h"
#include "widgets/kezu_push_button.h"

#include <QApplication>
#include <QtTest>

using namespace lintor;

namespace {

QColor centre_colour(QWidget &widget) {
    widget.resize(120, 40);
    const QImage image = widget.grab().toImage();
    // Row 4 lies near the top edge, above the vertically centred label text, so the sample is
    // background and not part of a glyph.
    return image.pixelColor(image.width() / 2, 4);
}

} // namespace

class TestKezuKitStyle : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qApp->setStyleSheet(QString()); }

    void application_rules_by_object_name_win_data() {
        QTest::addColumn<QString>("object_name");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("kit neutral") << "" << false << QColor(0xFFFDFC);
        QTest::newRow("kit primary") << "" << true << QColor(0xF05047);
        QTest::newRow("styled by object name") << "chatSendButton" << false << QColor(0xFF765F);
    }

    // The chat page styles kit widgets through the application sheet by object name; the kit's
    // own rules must not beat those.
    void application_rules_by_object_name_win() {
        QFETCH(QString, object_name);
        QFETCH(bool, primary);
        QFETCH(QColor, expected);
        qApp->setStyleSheet(with_kezu_kit_style(
            QStringLiteral("QPushButton#chatSendButton { background: #FF765F; border: none; }")));
        KezuPushButton button(QStringLiteral("发送"));
        button.setObjectName(object_name);
        button.set_primary(primary);
        QCOMPARE(centre_colour(button).rgb(), expected.rgb());
    }

    void installs_once_in_front_of_the_application_sheet() {
        const QString application = QStringLiteral("QLineEdit#chatInput { background: #FFFFFF; }");
        qApp->setStyleSheet(application);
        KezuLineEdit first;
        KezuLineEdit second;
        const QString sheet = qApp->styleSheet();
        QVERIFY(sheet.endsWith(application));
        QCOMPARE(sheet.count(QStringLiteral("lintor--KezuLineEdit:focus")), 1);
        // Applying the kit style to a sheet that already has it must return the same text, not a
        // second copy of the rules.
        QCOMPARE(with_kezu_kit_style(sheet), sheet);
    }
};

QTEST_MAIN(TestKezuKitStyle)
#include "tst_kezu_kit_style.moc"

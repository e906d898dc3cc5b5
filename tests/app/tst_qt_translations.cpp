// Qt's own texts after the program's start-up steps: a text field's right-click menu shows Qt's
// standard entries in Chinese, whatever the system's locale says, in the program's menu look.
#include "app/program.h"
#include "widgets/kezu_context_menu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace lintor;

class TestQtTranslations : public QObject {
    Q_OBJECT

    // The menu a right click on `target` (a field, or a field's viewport) opens; its entries' texts.
    static QStringList menu_texts(QWidget *target) {
        const QPoint at(10, 10);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &request);
        QWidget *popup = QApplication::activePopupWidget();
        auto *menu = qobject_cast<KezuContextMenu *>(popup);
        if (!menu)
            return {};
        QStringList texts;
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text().section(u'\t', 0, 0); // without the shortcut
        }
        menu->close();
        return texts;
    }

private slots:
    void text_field_menus_are_chinese_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("paste");
        QTest::newRow("C") << "C"
                           << "撤消(&U)"
                           << "粘贴(&P)";
        QTest::newRow("English") << "en_US"
                                 << "撤消(&U)"
                                 << "粘贴(&P)";
        QTest::newRow("simplified Chinese") << "zh_CN"
                                            << "撤消(&U)"
                                            << "粘贴(&P)";
        QTest::newRow("traditional Chinese") << "zh_TW"
                                             << "復原(&U)"
                                             << "貼上(&P)";
    }

    void text_field_menus_are_chinese() {
        QFETCH(QString, locale);
        QFETCH(QString, undo);
        QFETCH(QString, paste);
        prepare_application(*qApp, QLocale(locale));

        QLineEdit line;
        line.setText(QStringLiteral("你好"));
        line.show();
        QVERIFY(QTest::qWaitForWindowExposed(&line));
        const QStringList line_texts = menu_texts(&line);
        QVERIFY2(line_texts.contains(undo), qPrintable(line_texts.join(u'|')));
        QVERIFY2(line_texts.contains(paste), qPrintable(line_texts.join(u'|')));

        QPlainTextEdit plain;
        plain.setPlainText(QStringLiteral("你好"));
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        const QStringList plain_texts = menu_texts(plain.viewport());
        QVERIFY2(plain_texts.contains(undo), qPrintable(plain_texts.join(u'|')));

        // A field that keeps its menu to itself gets none.
        line.setContextMenuPolicy(Qt::PreventContextMenu);
        QVERIFY(menu_texts(&line).isEmpty());
    }
};

QTEST_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"

/*
 * Checks that a menu gets its name, style sheet and shadow from its constructor alone, and that
 * submenus added through it come out with the same name and under its ownership.
 */
#include "widgets/kezu_context_menu.h"

#include <QGraphicsDropShadowEffect>
#include <QtTest>

using namespace lintor;

class TestKezuContextMenu : public QObject {
    Q_OBJECT

private slots:
    void carries_the_brand_look() {
        KezuContextMenu menu;
        QCOMPARE(menu.objectName(), QStringLiteral("kezuContextMenu"));
        QCOMPARE(menu.styleSheet(), KEZU_CONTEXT_MENU_QSS);
        QVERIFY(menu.toolTipsVisible());
        // The cast gives null for a missing effect or one of another kind, so it is checked before
        // the shadow is read.
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(menu.graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->blurRadius(), 28.0);
        QCOMPARE(shadow->offset(), QPointF(0, 8));
        QCOMPARE(shadow->color(), QColor(78, 45, 39, 55));
    }

    void submenus_share_the_look() {
        KezuContextMenu menu;
        // Both overloads are used, one taking a kit icon and one an asset name; each returns the
        // new submenu, whose entries keep the order of the calls.
        KezuContextMenu *status =
            menu.add_kezu_menu(FluentIcon::EMOJI_TAB_SYMBOLS, QStringLiteral("设置状态"));
        KezuContextMenu *size = menu.add_kezu_menu(QStringLiteral("maximize-2"), QStringLiteral("桌宠大小"));
        QCOMPARE(status->parent(), &menu);
        QCOMPARE(status->title(), QStringLiteral("设置状态"));
        QCOMPARE(status->objectName(), QStringLiteral("kezuContextMenu"));
        QVERIFY(!status->icon().isNull());
        QCOMPARE(menu.actions().size(), 2);
        QCOMPARE(menu.actions().at(0)->menu(), status);
        QCOMPARE(menu.actions().at(1)->menu(), size);
    }
};

QTEST_MAIN(TestKezuContextMenu)
#include "tst_kezu_context_menu.moc"

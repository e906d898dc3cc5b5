/*
 * Checks the look, the nesting and the on-screen placement of the styled context menu. Submenus
 * made by add_kezu_menu() must look like the menu they hang from and belong to it. The placement
 * test opens three levels near the right screen edge and compares the visible panels without the
 * room left for their shadows.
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
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(menu.graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->blurRadius(), 28.0);
        QCOMPARE(shadow->offset(), QPointF(0, 8));
        QCOMPARE(shadow->color(), QColor(78, 45, 39, 55));
    }

    void submenus_share_the_look() {
        KezuContextMenu menu;
        // The icon can be given as a FluentIcon value or as a name. Both overloads append one
        // entry in call order and make the new menu a child of this one, which deletes it.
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

    // Near the right edge of the screen the second level opens to the left of the first, and
    // the third to the left of the second instead of over it.
    void submenus_open_beside_their_parent() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        KezuContextMenu menu;
        menu.addAction(QStringLiteral("打开Kezu"));
        KezuContextMenu *settings = menu.add_kezu_menu(FluentIcon::SETTING, QStringLiteral("桌宠设置"));
        KezuContextMenu *sizes = settings->add_kezu_menu(FluentIcon::FIT_PAGE, QStringLiteral("桌宠大小"));
        sizes->addAction(QStringLiteral("小巧"));
        sizes->addAction(QStringLiteral("标准"));
        settings->addAction(QStringLiteral("锁定位置"));
        // Leaves about 40 pixels to the right of the first menu, too few for a submenu, so the
        // second level has to open on the left.
        menu.popup(QPoint(area.right() - menu.sizeHint().width() - 40, area.top() + 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        menu.setActiveAction(settings->menuAction());
        QTRY_VERIFY(settings->isVisible());
        // The second level must be visible first, since the third is placed relative to it.
        settings->setActiveAction(sizes->menuAction());
        QTRY_VERIFY(sizes->isVisible());
        // Room around the panel for the soft shadow, which is part of the window. These margins
        // may overlap a neighbouring menu; the panels may not.
        const QMargins shadow(16, 8, 16, 24);
        const auto drawn = [&](QMenu *shown) {
            return shown->geometry().marginsRemoved(shadow);
        };
        const auto beside = [](const QRect &a, const QRect &b) {
            // QRect::right() is the last column inside, so panels that touch, with one ending at
            // 99 and the next starting at 100, count as beside each other.
            return a.right() < b.left() || a.left() > b.right();
        };
        QVERIFY2(beside(drawn(settings), drawn(&menu)), "the second level covers the first");
        QVERIFY2(beside(drawn(sizes), drawn(settings)), "the third level covers the second");
        QVERIFY(area.contains(drawn(sizes)));
        menu.close();
    }
};

QTEST_MAIN(TestKezuContextMenu)
#include "tst_kezu_context_menu.moc"

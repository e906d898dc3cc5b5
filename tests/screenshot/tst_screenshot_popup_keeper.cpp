#include "screenshot/screenshot_popup_keeper.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

using namespace lintor;

// The keeper against a clock of the test's own: a menu open when Alt is pressed is still in the
// layers within 0.5 s and gone after.
class TestScreenshotPopupKeeper : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_now = 1000;
        m_keeper = std::make_unique<ScreenshotPopupKeeper>(qApp, [this] { return m_now; });
    }
    void cleanup() { m_keeper.reset(); }

    void alt_keeps_open_menu_data() {
        QTest::addColumn<qint64>("later_ms");
        QTest::addColumn<bool>("kept");
        QTest::newRow("at once") << qint64(0) << true;
        QTest::newRow("0.5 s") << qint64(500) << true;
        QTest::newRow("0.501 s") << qint64(501) << false;
    }
    void alt_keeps_open_menu() {
        QFETCH(qint64, later_ms);
        QFETCH(bool, kept);
        QMenu menu;
        menu.addAction(QStringLiteral("截图"));
        menu.popup(QPoint(300, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        press_alt(&menu);
        m_now += later_ms;
        const QList<PopupLayer> layers = m_keeper->take_recent();
        QCOMPARE(layers.size(), kept ? 1 : 0);
        if (kept) {
            QCOMPARE(layers.first().global_rect, QRect(menu.mapToGlobal(QPoint(0, 0)), menu.size()));
            QCOMPARE(layers.first().picture.size(), menu.size() * layers.first().picture.devicePixelRatio());
        }
        // Handed over once.
        QVERIFY(m_keeper->take_recent().isEmpty());
    }

    // The system's Alt handling closes the menu before the screenshot key arrives: its picture is
    // taken as it hides, merged with the one Alt took, one layer per rectangle (the newer wins).
    void closing_menu_merges_into_one_layer() {
        QTooltipLike other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QMenu menu;
        menu.addAction(QStringLiteral("截图"));
        menu.popup(QPoint(300, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        press_alt(&menu);
        QCOMPARE(menu.property("kezuScreenshotKeeperConnected").toBool(), true);
        const QRect menu_rect(menu.mapToGlobal(QPoint(0, 0)), menu.size());
        const QRect other_rect(other.mapToGlobal(QPoint(0, 0)), other.size());
        m_now += 100;
        menu.hide();
        other.hide();
        m_now += 100;
        const QList<PopupLayer> layers = m_keeper->take_recent();
        QCOMPARE(layers.size(), 2);
        QVERIFY(layers.at(0).global_rect == menu_rect || layers.at(1).global_rect == menu_rect);
        QVERIFY(layers.at(0).global_rect == other_rect || layers.at(1).global_rect == other_rect);
    }

    // A menu that closes before any key reaches the program is caught as it hides.
    void menu_caught_as_it_hides() {
        QMenu menu;
        menu.addAction(QStringLiteral("截图"));
        menu.popup(QPoint(300, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QRect menu_rect(menu.mapToGlobal(QPoint(0, 0)), menu.size());
        menu.hide();
        const QList<PopupLayer> layers = m_keeper->take_recent();
        QCOMPARE(layers.size(), 1);
        QCOMPARE(layers.first().global_rect, menu_rect);
    }

    // Ordinary windows are not popups; without a capture nothing is handed out.
    void only_popups_tool_tips_and_tools() {
        QWidget plain;
        plain.resize(100, 100);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QVERIFY(m_keeper->take_recent().isEmpty());
        press_alt(&plain);
        QVERIFY(m_keeper->take_recent().isEmpty());
    }

    // The layers expire on their own once they are old.
    void layers_expire() {
        QMenu menu;
        menu.addAction(QStringLiteral("截图"));
        menu.popup(QPoint(300, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        press_alt(&menu);
        m_now += 600;
        QTest::qWait(ScreenshotPopupKeeper::EXPIRE_AFTER_MS + 100);
        m_now -= 600; // even a clock that went back finds nothing: the layers are gone
        QVERIFY(m_keeper->take_recent().isEmpty());
    }

    void one_keeper_per_application() {
        m_keeper.reset();
        ScreenshotPopupKeeper *first = ScreenshotPopupKeeper::for_application(qApp);
        QVERIFY(first);
        QCOMPARE(ScreenshotPopupKeeper::for_application(qApp), first);
        QCOMPARE(qApp->property("kezu_popup_keeper").value<QObject *>(), first);
    }

private:
    // A tool window standing for a tool tip that opened meanwhile.
    class QTooltipLike : public QWidget {
    public:
        QTooltipLike() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
            setGeometry(600, 400, 80, 30);
        }
    };

    static void press_alt(QWidget *target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        QApplication::sendEvent(target, &press);
    }

    qint64 m_now = 0;
    std::unique_ptr<ScreenshotPopupKeeper> m_keeper;
};

QTEST_MAIN(TestScreenshotPopupKeeper)
#include "tst_screenshot_popup_keeper.moc"

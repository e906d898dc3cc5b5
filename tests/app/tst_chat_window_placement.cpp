// Where the chat window opens beside its pet, and which remembered places still count.
#include "app/chat_window_placement.h"

#include <QTest>

using namespace lintor;

class TestChatWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void beside_the_pet_data() {
        QTest::addColumn<QRect>("pet");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(0, 0, 1920, 1040);
        // The pet's default place, bottom right: no room to its right, so to its left.
        QTest::newRow("bottom right") << QRect(1637, 717, 260, 300) << screen << QPoint(1625 - 600, 240);
        // Room on the right: there, level with the pet.
        QTest::newRow("left edge") << QRect(20, 100, 260, 300) << screen << QPoint(292, 100);
        // Exactly enough room on the right (12 px gap, 600 px window).
        QTest::newRow("right just fits") << QRect(1048, 100, 260, 300) << screen << QPoint(1320, 100);
        // One pixel short on the right: the left.
        QTest::newRow("right one short") << QRect(1049, 100, 260, 300) << screen << QPoint(437, 100);
        // A narrow screen: neither side, so below the pet.
        QTest::newRow("narrow, below")
            << QRect(100, 0, 260, 200) << QRect(0, 0, 700, 1100) << QPoint(100, 212);
        // The second screen of two, on the right: it stays on the pet's screen.
        QTest::newRow("second screen")
            << QRect(3500, 700, 260, 300) << QRect(1920, 0, 1920, 1040) << QPoint(3488 - 600, 240);
        // No side has room: the roomiest one, inside the area.
        QTest::newRow("tiny screen") << QRect(300, 300, 260, 300) << QRect(0, 0, 800, 700) << QPoint(0, 0);
    }

    void beside_the_pet() {
        QFETCH(QRect, pet);
        QFETCH(QRect, area);
        QFETCH(QPoint, expected);
        const QSize frame(600, 800);
        const QPoint place = chat_window_beside_pet(frame, pet, area);
        QCOMPARE(place, expected);
        const QRect window(place, frame);
        if (area.width() >= pet.width() + frame.width() + CHAT_PET_GAP ||
            area.height() >= pet.height() + frame.height() + CHAT_PET_GAP)
            QVERIFY2(!window.intersects(pet), "the chat window covers its pet");
        if (area.width() >= frame.width() && area.height() >= frame.height())
            QVERIFY(area.contains(window));
    }

    void remembered_places_data() {
        QTest::addColumn<QRect>("remembered");
        QTest::addColumn<bool>("used");
        QTest::newRow("on the screen") << QRect(200, 100, 600, 800) << true;
        QTest::newRow("on the second screen") << QRect(2200, 100, 600, 800) << true;
        QTest::newRow("on a screen that went") << QRect(4200, 100, 600, 800) << false;
        QTest::newRow("title bar above the screens") << QRect(200, -700, 600, 800) << false;
        QTest::newRow("too small") << QRect(200, 100, 20, 30) << false;
        QTest::newRow("absurdly large") << QRect(0, 0, 90000, 800) << false;
    }

    void remembered_places() {
        QFETCH(QRect, remembered);
        QFETCH(bool, used);
        const QList<QRect> areas = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1920, 1040)};
        const std::optional<QRect> usable = usable_remembered_frame(remembered, areas);
        QCOMPARE(usable.has_value(), used);
        if (used)
            QCOMPARE(*usable, remembered);
        QVERIFY(!usable_remembered_frame(std::nullopt, areas));
        QVERIFY(!usable_remembered_frame(remembered, {}));
    }
};

QTEST_APPLESS_MAIN(TestChatWindowPlacement)
#include "tst_chat_window_placement.moc"

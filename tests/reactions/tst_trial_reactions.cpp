/*
 * Sends text queries to the built-in reaction table and compares what comes back as 1-based row
 * numbers, which keeps the expected lists short and also fixes the order of the results. The other
 * tests check the fields of the returned items and the folder each sampled key maps to. Only path
 * text is compared and no image is opened, so a core application without a display is enough.
 */
#include "common/client_config.h"
#include "reactions/trial_reactions.h"

#include <QTest>

using namespace lintor;

namespace {

// Row numbers (1-based, table order) of the items a query returns.
QList<int> rows_of(const Json &items) {
    QList<int> rows;
    for (const Json &item : items) {
        // Cutting off the prefix leaves the table key, so "trial-1088" becomes "1088", which is
        // row 1. A key that is not in the table adds no row, and the comparison then fails on a
        // shorter list.
        const QString key = json_text(item["id"]).mid(TRIAL_REACTION_PREFIX.size());
        for (int i = 0; i < TRIAL_REACTIONS().size(); ++i) {
            if (TRIAL_REACTIONS()[i].key == key)
                rows << i + 1;
        }
    }
    return rows;
}

QList<int> all_rows() {
    QList<int> rows;
    // The count is written out instead of read from the table, so adding or removing a reaction
    // fails the empty-query rows until the number here is changed.
    for (int i = 1; i <= 24; ++i)
        rows << i;
    return rows;
}

} // namespace

class TestTrialReactions : public QObject {
    Q_OBJECT
private slots:
    void queries_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("empty") << "" << all_rows();
        QTest::newRow("blanks") << "  \t " << all_rows();
        QTest::newRow("alias equals query") << "开心" << QList<int>{5, 6, 19};
        QTest::newRow("alias inside query") << "哈哈哈" << QList<int>{5};
        QTest::newRow("character alias") << "一二" << QList<int>{1, 6, 8, 16, 17, 18, 19, 20, 21, 23, 24};
        QTest::newRow("lower-cased query") << "EMO" << QList<int>{21};
        // A single character may match inside a longer alias, but the "累计到账100元" row below shows
        // the limit: a character shared with an unrelated word must not bring anything up.
        QTest::newRow("query inside alias") << "抱" << QList<int>{3, 11, 12};
        QTest::newRow("title and alias") << "蟹蟹老板" << QList<int>{15, 16};
        QTest::newRow("padded title") << "  认真上班 " << QList<int>{18};
        QTest::newRow("sentence with aliases") << "今天好累想睡觉" << QList<int>{13, 14, 20};
        QTest::newRow("common character inside another word") << "累计到账100元" << QList<int>{};
        QTest::newRow("new-release feed") << "__kezu_new__" << QList<int>{};
        // Padding and capitals must not turn the feed name into an ordinary search.
        QTest::newRow("new-release feed in any case") << " __KEZU_NEW__ " << QList<int>{};
        QTest::newRow("nothing") << "火箭" << QList<int>{};
    }
    void queries() {
        QFETCH(QString, query);
        QFETCH(QList<int>, rows);
        QCOMPARE(rows_of(trial_reactions(query)), rows);
    }

    void items_carry_id_path_and_title_only() {
        const Json items = trial_reactions();
        // Json sizes are unsigned and QCOMPARE needs both sides to have the same type, hence
        // size_t.
        QCOMPARE(items.size(), size_t(24));
        for (const Json &item : items) {
            QCOMPARE(item.size(), size_t(3));
            QVERIFY(json_text(item["id"]).startsWith("trial-"));
            QVERIFY(!json_text(item["title"]).isEmpty());
        }
        QCOMPARE(json_text(items[0]["id"]), QStringLiteral("trial-1088"));
        QCOMPARE(json_text(items[0]["title"]), QStringLiteral("看这里"));
        // Index 23 is row 24, the last one, whose key is "183".
        QCOMPARE(json_text(items[23]["file_path"]), trial_asset("183"));
    }

    void asset_folders_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("relative");
        QTest::newRow("row 1") << "1088"
                               << "pets/screenshot_stickers/1088.webp";
        QTest::newRow("row 2") << "1611"
                               << "pets/screenshot_stickers/1611.webp";
        QTest::newRow("row 3") << "783"
                               << "pets/screenshot_stickers/783.webp";
        QTest::newRow("row 4") << "1598"
                               << "pets/screenshot_stickers/1598.webp";
        // The folder changes between rows 4 and 5, so both sides of that border are sampled, along
        // with the last row.
        QTest::newRow("row 5") << "41"
                               << "pets/trial_reactions/41.webp";
        QTest::newRow("row 24") << "183"
                                << "pets/trial_reactions/183.webp";
    }
    void asset_folders() {
        QFETCH(QString, key);
        QFETCH(QString, relative);
        QCOMPARE(trial_asset(key), asset_path(relative));
    }
};

QTEST_GUILESS_MAIN(TestTrialReactions)
#include "tst_trial_reactions.moc"

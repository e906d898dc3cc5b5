/*
 * Feeds JSON answers of many shapes to ReactionPage::from_json and compares the page it returns
 * with a table row. The first table covers items, page count, failure and the count of invalid
 * entries; the second covers page number, partial flag, release and skin. Qt Test runs a _data
 * slot to fill the rows, then the slot of the same name once per row. Wrong types have to end as
 * defaults or counted junk.
 */
#include "reactions/reaction_page.h"

#include <QTest>

using namespace lintor;

Q_DECLARE_METATYPE(lintor::ReactionPageFailure)

namespace {

// Sets neither loading nor failed, so from_json takes the entry as ready; the path follows from
// the id, so "a" gives /cache/a.webp.
Json ready(const char *id) {
    return Json{{"id", id}, {"file_path", std::string("/cache/") + id + ".webp"}, {"skin", "brown"}};
}

// The items of a page as "id:state" with r(eady), l(oading) and f(ailed).
QStringList shown(const ReactionPage &page) {
    QStringList items;
    for (const ReactionItem &item : page.items) {
        const char state = item.state == ReactionItem::State::ready     ? 'r'
                           : item.state == ReactionItem::State::loading ? 'l'
                                                                        : 'f';
        items << item.id + QChar(':') + QChar(state);
    }
    return items;
}

// Wraps the last value in a new two-entry array, next to an object with an unusable id, once per
// level. Depth 1 gives [[], {"id": {}}]; depth 2 puts that whole array in the first place of
// another.
Json nested(int depth) {
    Json value = Json::array();
    for (int i = 0; i < depth; ++i)
        value = Json::array({value, Json{{"id", Json::object()}}});
    return value;
}

} // namespace

class TestReactionPage : public QObject {
    Q_OBJECT
private slots:
    void hostile_answers_become_a_page_data() {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("pages");
        QTest::addColumn<ReactionPageFailure>("failure");
        QTest::addColumn<int>("invalid");

        const auto none = ReactionPageFailure::none;
        const auto failed = ReactionPageFailure::request_failed;
        const auto login = ReactionPageFailure::login_required;
        // An answer that is neither a map nor a list is a failed request: no items, and the page
        // count stays at its minimum of 1.
        QTest::newRow("a number") << Json(5) << QStringList() << 1 << failed << 0;
        QTest::newRow("null") << Json() << QStringList() << 1 << failed << 0;
        QTest::newRow("a text") << Json("items") << QStringList() << 1 << failed << 0;
        QTest::newRow("a bare list") << Json::array({ready("a"), ready("b")}) << QStringList{"a:r", "b:r"}
                                     << 1 << none << 0;
        QTest::newRow("an empty map") << Json::object() << QStringList() << 1 << none << 0;
        // Items that are present but not a list count as one invalid entry, whatever they hold;
        // leaving the key out, as in the empty map above, counts as none.
        QTest::newRow("items of the wrong type")
            << Json{{"items", "many"}} << QStringList() << 1 << none << 1;
        QTest::newRow("items as a map")
            << Json{{"items", Json{{"id", "a"}}}} << QStringList() << 1 << none << 1;
        // Seven entries, seven rejections: three are no maps, one lacks an id, and the ids {}, ""
        // and 1.5 are refused. An integer id passes in the next row and becomes text.
        QTest::newRow("entries without ids")
            << Json{{"items",
                     Json::array({1, "x", nullptr, Json{{"file_path", "a"}}, Json{{"id", Json::object()}},
                                  Json{{"id", ""}}, Json{{"id", 1.5}, {"file_path", "a"}}})}}
            << QStringList() << 1 << none << 7;
        QTest::newRow("an integer id")
            << Json{{"items", Json::array({Json{{"id", 42}, {"file_path", "/a"}}})}} << QStringList{"42:r"}
            << 1 << none << 0;
        QTest::newRow("ready without a file")
            << Json{{"items", Json::array({Json{{"id", "a"}}, Json{{"id", "b"}, {"file_path", 7}}})}}
            << QStringList() << 1 << none << 2;
        // The file path is needed just for ready items. Entry c sets both flags and comes out
        // failed, so failed outranks loading.
        QTest::newRow("loading and failed need no file")
            << Json{{"items",
                     Json::array({Json{{"id", "a"}, {"loading", true}}, Json{{"id", "b"}, {"failed", true}},
                                  Json{{"id", "c"}, {"loading", true}, {"failed", true}}})}}
            << QStringList{"a:l", "b:f", "c:f"} << 1 << none << 0;
        // A flag counts when it is the JSON value true. So a and b are taken as ready, lack a file
        // and are the 2 invalid entries, while c has a file and passes as ready; the two page
        // flags leave the failure at none.
        QTest::newRow("flags that are not booleans")
            << Json{{"items",
                     Json::array({Json{{"id", "a"}, {"loading", "yes"}}, Json{{"id", "b"}, {"failed", 1}},
                                  Json{{"id", "c"}, {"loading", 1}, {"file_path", "/c"}}})},
                    {"request_failed", "true"},
                    {"login_required", 1}}
            << QStringList{"c:r"} << 1 << none << 2;
        QTest::newRow("both failures: login first")
            << Json{{"items", Json::array()}, {"request_failed", true}, {"login_required", true}}
            << QStringList() << 1 << login << 0;
        QTest::newRow("request failed")
            << Json{{"request_failed", true}} << QStringList() << 1 << failed << 0;
        QTest::newRow("pages as text") << Json{{"pages", "lots"}} << QStringList() << 1 << none << 0;
        QTest::newRow("no pages") << Json{{"pages", 0}} << QStringList() << 1 << none << 0;
        QTest::newRow("negative pages") << Json{{"pages", -5}} << QStringList() << 1 << none << 0;
        QTest::newRow("a fraction of pages") << Json{{"pages", 3.7}} << QStringList() << 3 << none << 0;
        // 1e300 would not fit an int and comes out as the cap of 1000000; at the low end 0 and -5
        // come out as 1.
        QTest::newRow("astronomic pages") << Json{{"pages", 1e300}} << QStringList() << 1000000 << none << 0;
        // Junk the sender reports is added to junk found here: 3 + 1 = 4. A negative or textual
        // report adds 0.
        QTest::newRow("junk reported and found")
            << Json{{"items", Json::array({1})}, {"invalid_items", 3}} << QStringList() << 1 << none << 4;
        QTest::newRow("junk reported below zero")
            << Json{{"invalid_items", -7}} << QStringList() << 1 << none << 0;
        QTest::newRow("junk reported as text")
            << Json{{"invalid_items", "9"}} << QStringList() << 1 << none << 0;
        // The nested value is one entry of the wrong type, so it counts once; the bad ids inside
        // it are not counted.
        QTest::newRow("junk nested deep") << Json{{"items", Json::array({nested(2000), ready("a")})}}
                                          << QStringList{"a:r"} << 1 << none << 1;

        Json huge = Json::array();
        // Indexes divisible by 3 are ready items, so the eighth one is at index 21. That is 22
        // entries read, 8 kept and 14 counted as junk.
        for (int i = 0; i < 100000; ++i)
            huge.push_back(i % 3 ? Json(i) : ready("r"));
        // Only the first eight items are read; the junk among them is counted, the rest never seen.
        QTest::newRow("a hundred thousand entries")
            << Json{{"items", huge}, {"pages", 2}}
            << QStringList{"r:r", "r:r", "r:r", "r:r", "r:r", "r:r", "r:r", "r:r"} << 2 << none << 14;
    }
    void hostile_answers_become_a_page() {
        QFETCH(Json, answer);
        QFETCH(QStringList, items);
        QFETCH(int, pages);
        QFETCH(ReactionPageFailure, failure);
        QFETCH(int, invalid);
        const ReactionPage page = ReactionPage::from_json(answer);
        QCOMPARE(shown(page), items);
        QCOMPARE(page.pages, pages);
        QCOMPARE(page.failure, failure);
        QCOMPARE(page.invalid, invalid);
    }

    void fields_of_the_page_and_its_items_data() {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<QString>("release_title");
        QTest::addColumn<QString>("release_id");
        QTest::addColumn<QString>("skin");

        const Json items = Json::array({ready("a")});
        QTest::newRow("the release feed") << Json{{"items", items},
                                                  {"page", 2},
                                                  {"pages", 3},
                                                  {"partial", true},
                                                  {"release_title", "今日份可爱"},
                                                  {"release_id", "r-7"}}
                                          << 2 << true << "今日份可爱"
                                          << "r-7"
                                          << "brown";
        QTest::newRow("numbers for texts")
            << Json{{"items", items}, {"release_title", 5}, {"release_id", 7}} << 1 << false << "5"
            << "7"
            << "brown";
        // A map or list where text belongs becomes an empty string. The bad skin does not cost the
        // item its place, so the slot still finds one item with a file.
        QTest::newRow("maps for texts")
            << Json{{"items",
                     Json::array({Json{{"id", "a"}, {"file_path", "/a"}, {"skin", Json{{"x", 1}}}}})},
                    {"release_title", Json::object()},
                    {"release_id", Json::array()},
                    {"page", "two"},
                    {"partial", "yes"}}
            << 1 << false << ""
            << ""
            << "";
    }
    void fields_of_the_page_and_its_items() {
        QFETCH(Json, answer);
        QFETCH(int, page);
        QFETCH(bool, partial);
        QFETCH(QString, release_title);
        QFETCH(QString, release_id);
        QFETCH(QString, skin);
        const ReactionPage read = ReactionPage::from_json(answer);
        QCOMPARE(read.page, page);
        QCOMPARE(read.partial, partial);
        QCOMPARE(read.release.title, release_title);
        QCOMPARE(read.release.id, release_id);
        QCOMPARE(read.items.size(), size_t(1));
        QCOMPARE(read.items[0].skin, skin);
        QVERIFY(!read.items[0].file_path.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReactionPage)
#include "tst_reaction_page.moc"

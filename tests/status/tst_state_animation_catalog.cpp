/*
 * Pins down the catalog that maps pet states and skins to animations. The option table fixes the
 * order of the states, each skin has a built-in animation for a state, and a shared list of
 * recommendations adds further ones tagged with the states they suit. The choices for a skin join
 * the two: its built-in animations in option order, then its own recommendations in list order.
 * The expected sizes and positions depend on one another, so adding a state or a recommendation
 * shifts several tests at once.
 */
#include "status/state_animation_catalog.h"

#include <QTest>

using namespace lintor;

class TestStateAnimationCatalog : public QObject {
    Q_OBJECT
private slots:
    void options_follow_the_status_table() {
        QStringList keys;
        for (const auto &option : STATE_ANIMATION_OPTIONS())
            keys << option.key;
        // Order matters here as well as content, since the positions checked in the choices tests
        // follow it: "status_busy" is at index 6 here and again in the brown choices.
        QCOMPARE(keys, QStringList({"idle", "typing", "status_slacking", "status_working", "status_bored",
                                    "status_daydreaming", "status_busy", "status_missing"}));
        QCOMPARE(state_animation_label("idle"), QStringLiteral("在线默认"));
        QCOMPARE(state_animation_label("status_missing"), QStringLiteral("想你啦"));
        // An unknown key gives an empty label rather than an error or the key itself.
        QVERIFY(state_animation_label("sleep").isEmpty());
    }

    void builtin_ids_data() {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("id");
        QTest::newRow("brown idle") << "brown"
                                    << "idle"
                                    << "brown_speechless_0003";
        QTest::newRow("white idle") << "white"
                                    << "idle"
                                    << "white_speechless_0001";
        QTest::newRow("brown typing") << "brown"
                                      << "typing"
                                      << "brown_typing_0001";
        QTest::newRow("white typing") << "white"
                                      << "typing"
                                      << "white_typing_0001";
        QTest::newRow("brown busy") << "brown"
                                    << "status_busy"
                                    << "brown_status_busy";
        QTest::newRow("white missing") << "white"
                                       << "status_missing"
                                       << "white_status_missing";
        // An unknown state or an unknown skin gives an empty id, with no fallback to idle or to
        // another skin.
        QTest::newRow("unknown state") << "brown"
                                       << "sleep"
                                       << "";
        QTest::newRow("unknown skin") << "pair"
                                      << "idle"
                                      << "";
    }
    void builtin_ids() {
        QFETCH(QString, skin);
        QFETCH(QString, state);
        QFETCH(QString, id);
        QCOMPARE(builtin_state_animation(skin, state), id);
    }

    void recommendations_merge_shared_animations() {
        const auto &all = STATE_RECOMMENDATIONS();
        QCOMPARE(all.size(), 15);
        QStringList ids;
        for (const auto &entry : all) {
            ids << entry.id;
            QCOMPARE(entry.source, QStringLiteral("builtin"));
            // The file name is the part of the id from the fourth underscore-separated field on,
            // so "state_pick_white_130" yields "130" and the path
            // "pets/state_recommendations/130.webp". The skin does not appear in the path, so the
            // numbers must differ across skins.
            QCOMPARE(
                entry.file_path,
                QStringLiteral("pets/state_recommendations/%1.webp").arg(entry.id.section(QChar('_'), 3)));
        }
        // Six of these are brown and nine are white. Their relative order carries over into the
        // choices of each skin.
        QCOMPARE(ids,
                 QStringList({"state_pick_white_130", "state_pick_white_2317", "state_pick_brown_2918",
                              "state_pick_brown_4234", "state_pick_white_471", "state_pick_white_2828",
                              "state_pick_white_181", "state_pick_brown_2314", "state_pick_brown_869",
                              "state_pick_white_915", "state_pick_white_2313", "state_pick_brown_1922",
                              "state_pick_brown_2201", "state_pick_white_143", "state_pick_white_1852"}));
    }

    void merged_entries_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("states");
        // An animation that suits two states is one entry with both states, not two entries with
        // the same id. The order of the states is compared too: "status_working" comes before
        // "typing" here, although the option table lists them the other way round.
        QTest::newRow("brown 2918") << "state_pick_brown_2918"
                                    << "键盘打字" << QStringList{"status_working", "typing"};
        QTest::newRow("white 471") << "state_pick_white_471"
                                   << "忙着工作" << QStringList{"status_working", "status_busy"};
        QTest::newRow("white 2828") << "state_pick_white_2828"
                                    << "键盘打字" << QStringList{"status_working", "typing"};
        QTest::newRow("single") << "state_pick_white_130"
                                << "开摆摸鱼" << QStringList{"status_slacking"};
    }
    void merged_entries() {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QStringList, states);
        const StateRecommendation *entry = find_state_recommendation(id);
        // A failed check returns from the test here, so a null result for an id that isn't found
        // is never dereferenced below.
        QVERIFY(entry);
        QCOMPARE(entry->label, label);
        QCOMPARE(entry->states, states);
    }

    // These two states rely on their built-in animations alone, so a recommendation tagged with
    // either one fails the test.
    void no_recommendation_for_idle_or_bored() {
        for (const auto &entry : STATE_RECOMMENDATIONS()) {
            QVERIFY(!entry.states.contains("idle"));
            QVERIFY(!entry.states.contains("status_bored"));
        }
    }

    void brown_choices() {
        const auto choices = state_animation_choices("brown");
        // Eight built-in animations, one for each state option, plus the six brown
        // recommendations. Checking the size first also keeps the fixed indexes below within
        // range.
        QCOMPARE(choices.size(), 14);
        QCOMPARE(choices[0].id, QStringLiteral("brown_speechless_0003"));
        QCOMPARE(choices[0].states, QStringList{"idle"});
        QCOMPARE(choices[6].id, QStringLiteral("brown_status_busy"));
        QCOMPARE(choices[6].label, QStringLiteral("忙碌中"));
        // Index 8 is the first place after the eight built-in entries, so it holds the first brown
        // recommendation. The white ones listed before it are skipped, and its merged states are
        // kept whole.
        QCOMPARE(choices[8].id, QStringLiteral("state_pick_brown_2918"));
        QCOMPARE(choices[8].states, QStringList({"status_working", "typing"}));
        for (const auto &choice : choices) {
            QCOMPARE(choice.skin, QStringLiteral("brown"));
            QCOMPARE(choice.source, QStringLiteral("builtin"));
        }
    }

    void white_choices() {
        const auto choices = state_animation_choices("white");
        // The same eight built-in places followed by nine white recommendations, which puts the
        // first of them at index 8 and the last at index 16.
        QCOMPARE(choices.size(), 17);
        QCOMPARE(choices[0].id, QStringLiteral("white_speechless_0001"));
        QCOMPARE(choices[0].label, QStringLiteral("在线默认"));
        QCOMPARE(choices[8].id, QStringLiteral("state_pick_white_130"));
        QCOMPARE(choices.last().id, QStringLiteral("state_pick_white_1852"));
    }

    // A skin outside the catalog gets an empty list, not a list of choices with empty ids.
    void unknown_skin_has_no_choices() { QVERIFY(state_animation_choices("pair").isEmpty()); }
};

QTEST_GUILESS_MAIN(TestStateAnimationCatalog)
#include "tst_state_animation_catalog.moc"

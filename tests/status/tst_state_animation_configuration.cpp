// The status editor's record of the server's answer and its rules for custom status names: what a
// hostile or broken answer leaves of a configuration, and which names are refused with which text.
#include "status/state_animation_configuration.h"

#include <QTest>

using namespace lintor;

namespace {

// The bare key, as custom_statuses uses it. In states, overrides and saved_state the same status
// goes by this key with "status_" in front.
const QString CUSTOM = QStringLiteral("custom_0123456789abcdef");

// The result is dereferenced without a check, so the text passed here has to be well-formed JSON.
Json parsed(const char *text) {
    return *parse_json(std::string_view(text));
}

} // namespace

// The tests call plain functions, with no server and no widget. A slot ending in _data fills a
// table, and Qt Test runs the slot of the same name once per row.
class TestStateAnimationConfiguration : public QObject {
    Q_OBJECT

private slots:
    // An empty text in the problem column means that the name is accepted.
    void custom_status_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        const QString missing = QStringLiteral("先填状态名称，再挑一张喜欢的表情吧");
        const QString too_long = QStringLiteral("状态名称最多 8 个字");
        const QString hidden = QStringLiteral("状态名称里有看不见的字符，请换个写法");
        QTest::newRow("empty") << QString() << missing;
        // A tab and a full-width space count as blanks too, so this name is as missing as the
        // empty one.
        QTest::newRow("only blanks") << QStringLiteral(" \t　 ") << missing;
        QTest::newRow("nine characters") << QStringLiteral("一二三四五六七八九") << too_long;
        QTest::newRow("eight characters") << QStringLiteral("一二三四五六七八") << QString();
        // Twelve characters as typed, eight once the blanks at both ends are gone: the limit
        // applies to the trimmed name.
        QTest::newRow("eight after trimming") << QStringLiteral("  一二三四五六七八  ") << QString();
        // Each of these emoji takes two UTF-16 units, so QString::size() is 16 here and 18 in the
        // next row. The limit counts whole characters, so eight pass and nine do not.
        QTest::newRow("eight emoji") << QStringLiteral("😀😀😀😀😀😀😀😀") << QString();
        QTest::newRow("nine emoji") << QStringLiteral("😀😀😀😀😀😀😀😀😀") << too_long;
        // Four characters, well within the limit, so the invisible one alone causes the refusal.
        QTest::newRow("direction override") << QStringLiteral("赶稿\u202E中") << hidden;
        QTest::newRow("zero-width joiner") << QStringLiteral("赶\u200D稿") << hidden;
        // Trimming does not reach a line break between other characters, so it is refused as a
        // hidden character.
        QTest::newRow("line break inside") << QStringLiteral("赶稿\n中") << hidden;
        QTest::newRow("ordinary name") << QStringLiteral("赶稿中") << QString();
    }

    void custom_status_names() {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(custom_status_name_problem(name).value_or(QString()), problem);
    }

    // All four rows are well-formed JSON, so the refusal comes from from_json and not from the
    // parser. What they lack is a readable role, without which there is no configuration.
    void answers_that_are_no_configuration_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("not an object") << "[]";
        QTest::newRow("no role") << R"({"states": []})";
        QTest::newRow("unknown role") << R"({"role": "green"})";
        QTest::newRow("role not text") << R"({"role": 1})";
    }

    void answers_that_are_no_configuration() {
        QFETCH(QString, answer);
        QVERIFY(!StateAnimationConfiguration::from_json(*parse_json(answer)));
    }

    // What does not read is left out, one entry at a time; the rest of the answer stays usable.
    void junk_inside_an_answer_is_left_out() {
        // Sound entries stand beside broken ones in the lists and maps, so the counts below show
        // that a bad neighbour does not take a good entry with it.
        const auto configuration = StateAnimationConfiguration::from_json(parsed(R"({
            "role": "white",
            "overrides": {"idle": "white_speechless_0001", "status_custom_0123456789abcdef": "meme:7",
                          "../etc": "x", "typing": 5, "status_busy": ""},
            "options": [{"id": "white_typing_0001", "label": "打字表情"}, {"id": 3}, "junk", {"label": "x"}],
            "states": [{"key": "idle", "label": "在线默认", "default_meme_id": "white_speechless_0001"},
                       {"key": "idle", "label": "again"},
                       {"key": "status_nonsense", "label": "x"},
                       {"key": "status_custom_0123456789abcdef", "label": "赶稿中"},
                       {"key": "typing", "label": ""}, 7],
            "custom_statuses": {"custom_0123456789abcdef": "赶稿中", "busy": "x", "custom_zz": "y"},
            "saved_state": "status_custom_0123456789abcdef",
            "activated": "yes",
            "active_status": "not a status"})"));
        QVERIFY(configuration);
        QCOMPARE(configuration->role, Skin::white);
        // Two of five remain: "typing" has a number for its value, "status_busy" an empty text,
        // and "../etc" is dropped as well.
        QCOMPARE(configuration->overrides.keys(), (QStringList{"idle", "status_custom_0123456789abcdef"}));
        // The other three are an entry whose id is a number, a bare string and an entry without an
        // id.
        QCOMPARE(configuration->options.size(), 1);
        // Two of six remain. The second "idle" is a duplicate and the first one wins, which the
        // default id checked next confirms; the unknown key, the empty label and the bare 7 go
        // too.
        QCOMPARE(configuration->states.size(), 2);
        QCOMPARE(configuration->states[0].default_id, QStringLiteral("white_speechless_0001"));
        QCOMPARE(configuration->states[1].label, QStringLiteral("赶稿中"));
        QCOMPARE(configuration->custom_statuses, (StatusLabels{{CUSTOM, QStringLiteral("赶稿中")}}));
        QCOMPARE(configuration->saved_state, std::optional<QString>("status_custom_0123456789abcdef"));
        // Text is not taken for a boolean: "yes" leaves the flag false.
        QVERIFY(!configuration->activated);
        // Said, but unreadable: no status, rather than keeping one the server may have cleared.
        QCOMPARE(configuration->active_status, std::optional<QString>(QString()));
    }

    // The guest in these rows has the brown skin. A choice needs a built-in state together with a
    // built-in brown animation, or an empty id for a reset.
    void a_guest_chooses_only_built_in_animations_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("recommendation of the skin") << "status_working"
                                                    << "state_pick_brown_2918" << true;
        QTest::newRow("built-in of another state") << "idle"
                                                   << "brown_status_busy" << true;
        QTest::newRow("reset") << "typing"
                               << "" << true;
        QTest::newRow("other skin") << "status_working"
                                    << "state_pick_white_471" << false;
        QTest::newRow("reaction") << "idle"
                                  << "meme:12" << false;
        // The id is the one accepted for "idle" above, so here it is the state that gets the
        // choice refused.
        QTest::newRow("custom state") << "status_custom_0123456789abcdef"
                                      << "brown_status_busy" << false;
    }

    void a_guest_chooses_only_built_in_animations() {
        QFETCH(QString, state);
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        // One stored override is valid and the other is a reaction, so the filtering in for_guest
        // has something to keep and something to drop.
        const auto guest = StateAnimationConfiguration::for_guest(
            Skin::brown, {{QStringLiteral("typing"), QStringLiteral("state_pick_brown_2918")},
                          {QStringLiteral("idle"), QStringLiteral("meme:3")}});
        // A stored override that is no built-in choice does not survive into the dialog.
        QCOMPARE(guest.overrides.keys(), QStringList{"typing"});
        QCOMPARE(guest.states.size(), STATE_ANIMATION_OPTIONS().size());
        const auto changed = guest.with_guest_choice(state, id);
        // A refused choice yields no configuration at all. For the reset row, value() gives an
        // empty text for an absent entry too, so removing the override satisfies the comparison
        // below.
        QCOMPARE(changed.has_value(), accepted);
        if (changed)
            QCOMPARE(changed->overrides.value(state), id);
    }
};

QTEST_GUILESS_MAIN(TestStateAnimationConfiguration)
#include "tst_state_animation_configuration.moc"

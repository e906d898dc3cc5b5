/*
 * Checks how a reaction is picked for a chat query or a pet state, how cached reaction files are
 * looked up, and how both behave when remote data changes. A query is normalised, searched for
 * exact tags, then for synonyms, and ends at a fallback; the level string of the result tells
 * which step answered. A state goes to the remote entries first, then to the packaged index, then
 * to the same fallback. Reactions from the manifest count only if a cached file carries the
 * expected digest, so those tests write the file before they ask. The slots share no state: each
 * builds what it needs, mostly from one fixture index that is read but not changed, with a
 * temporary directory for the cache.
 */
#include "common/value_error.h"
#include "reactions/reaction_cache.h"
#include "reactions/reaction_lookup_error.h"
#include "reactions/reaction_matcher.h"
#include "reactions/secure_random.h"
#include "reactions/tag_occurrence.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace lintor;

namespace {

// The path is joined by literal concatenation, so LINTOR_TEST_DATA_DIR has to be defined by the
// build as a quoted string.
const QString FIXTURE = QStringLiteral(LINTOR_TEST_DATA_DIR "/matcher_index.json");

// Reads and parses the fixture anew on each call, so a test may edit the returned value without
// affecting the others. A fixture that cannot be opened aborts the whole run through qFatal
// instead of failing a single test.
Json fixture_json() {
    QFile file(FIXTURE);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture index missing");
    return *parse_json(QString::fromUtf8(file.readAll()));
}

// Truncate lets a second call with the same name replace the first index completely. The local
// QFile is destroyed on return, which flushes and closes it, so the caller can give the path to a
// matcher at once. The directory must outlive that use.
QString write_index(const QTemporaryDir &dir, const Json &index, const QString &name = "index.json") {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(dump_json(index)));
    return path;
}

// The fixed default seed makes the random choice among several fitting items repeatable from run
// to run. Tests about the draw itself pass their own seed.
ReactionMatcherOptions options_for(const QString &index_path, const QString &cache_dir,
                                   std::uint64_t seed = 7) {
    ReactionMatcherOptions options;
    options.index_path = index_path;
    options.random_seed = seed;
    options.cache_dir = cache_dir;
    return options;
}

// Turns an expected exception into a string that QCOMPARE can show. If the action does not throw,
// the result is empty and so differs from the expected message; exceptions of other types pass
// through to the test framework.
template <typename Action> QString lookup_failure(Action action) {
    try {
        action();
    } catch (const ReactionLookupError &error) {
        return error.message();
    }
    return {};
}

// Stores `content` in the cache as a reaction would be, and returns its manifest item.
Json cache_reaction(const QString &cache_dir, const QString &id, const QString &skin, double weight = 1) {
    // The id is part of the bytes, so two reactions never share content or digest, and a test can
    // tell from the bytes which file it got: id 4711 gives RIFF4711WEBP.
    const QByteArray content = "RIFF" + id.toUtf8() + "WEBP";
    const QString digest = sha256_hex(content);
    QDir().mkpath(cache_dir);
    // Cache names have the form id, hyphen, first 16 hex digits of the content's SHA-256,
    // extension. The lookups below read the id and the digest back out of this name.
    store_asset(QDir(cache_dir).filePath(id + "-" + digest.left(16) + ".webp"), content);
    // The item's file_path is not where the bytes were stored. Tests can therefore see whether a
    // result carries the manifest's path or that of the cached file. The caller decides whether
    // the item ever reaches the matcher.
    return Json{{"id", ustr(id)},         {"sha256", ustr(digest)},
                {"skin", ustr(skin)},     {"file_path", "reactions/" + ustr(id) + ".webp"},
                {"match_weight", weight}, {"duration_ms", 1800}};
}

// Keeps the order of the array, because the page tests compare order as well as membership.
QStringList ids_of(const Json &items) {
    QStringList ids;
    for (const Json &item : items)
        ids << json_text(item["id"]);
    return ids;
}

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot ending in _data first,
// to fill the table for the slot of the same name. That slot then runs once for each row, starting
// with fresh locals every time.
class TestReactionMatcher : public QObject {
    Q_OBJECT
private slots:
    void broken_index_fails_construction_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not json") << QByteArray("{\"exact_tag_index\": ");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
    }
    void broken_index_fails_construction() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("index.json");
        // The inner block ends the life of the QFile, so the content is flushed and closed before
        // the matcher reads it.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // The constructor itself has to throw; a matcher that failed only at its first lookup
        // would reach QFAIL. Only the start of the message is compared, which leaves room for
        // details after it.
        try {
            ReactionMatcher matcher(options_for(path, dir.filePath("cache")));
            QFAIL("a broken index was accepted");
        } catch (const ValueError &error) {
            QVERIFY(error.message().startsWith(QStringLiteral("表情库索引缺失或已损坏")));
        }
    }

    void exact_tags_data() {
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QStringList>("ids");
        // exact_ids does not look at skins: the brown and the white item both come back, and match
        // drops the unfitting one later.
        QTest::newRow("tag inside the query") << "goodnight" << QStringList{"brown_night", "white_night"};
        // Both 晚安 and night occur here and lead to overlapping ids. Each id is kept at its first
        // position, so the order is stable and no item gets a double chance in the draw.
        QTest::newRow("shared ids once, first seen")
            << "晚安night" << QStringList{"brown_night", "white_night", "brown_sleepy"};
        QTest::newRow("two tags") << "开心高兴" << QStringList{"brown_happy", "pair_hug", "brown_glad"};
        // An empty string is contained in every string, so an empty tag in the index would hit
        // every query unless it is skipped explicitly.
        QTest::newRow("nothing, and the empty tag never matches") << "" << QStringList{};
    }
    void exact_tags() {
        QFETCH(QString, normalized);
        QFETCH(QStringList, ids);
        QTemporaryDir dir;
        ReactionMatcher matcher(options_for(FIXTURE, dir.path()));
        QCOMPARE(matcher.index().exact_ids(normalized), ids);
    }

    void query_normalisation() {
        // Whitespace is removed inside the text as well as at its ends, and letters are
        // lower-cased. Without the inner removal "Good Night" could not contain the tag goodnight.
        QCOMPARE(normalize_reaction_query(QStringLiteral("  Good\tNight \n")), QStringLiteral("goodnight"));
        // The second gap is a full-width ideographic space, as Chinese input methods produce it;
        // it must go just like the ASCII one.
        QCOMPARE(normalize_reaction_query(QStringLiteral("晚 安　啦")), QStringLiteral("晚安啦"));
    }

    void synonym_groups_look_up_words_as_written() {
        QTemporaryDir dir;
        ReactionMatcher matcher(options_for(FIXTURE, dir.path()));
        // The query need not equal a synonym: it is enough that a word of the group occurs in it.
        // The ids then come from the tags of that group's words, compared with their case
        // unchanged.
        QCOMPARE(matcher.index().synonym_ids("我睡不着"), QStringList{"brown_sleepy"});
        // "HELLO" has no tag of its own; "Hello" of the same group has.
        QCOMPARE(matcher.index().synonym_ids("嗨"), QStringList{"white_wave"});
        QCOMPARE(matcher.index().synonym_ids("再见"), QStringList{});
    }

    void match_levels_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("allowed");
        QTest::newRow("spaced query") << "  Good Night "
                                      << "brown"
                                      << "P0-exact" << QStringList{"brown_night"};
        QTest::newRow("white skin") << "good night"
                                    << "white"
                                    << "P0-exact" << QStringList{"white_night"};
        // An item with skin pair fits brown and white alike. The brown item hit by the same query
        // is filtered out here, which leaves pair_hug alone, while the next row has two
        // candidates.
        QTest::newRow("pair fits both") << "好开心"
                                        << "white"
                                        << "P0-exact" << QStringList{"pair_hug"};
        QTest::newRow("weighted pair") << "好开心"
                                       << "brown"
                                       << "P0-exact" << QStringList{"brown_happy", "pair_hug"};
        QTest::newRow("upper-case query") << "HELLO there"
                                          << "white"
                                          << "P0-exact" << QStringList{"white_wave"};
        QTest::newRow("synonym") << "我睡不着"
                                 << "brown"
                                 << "P0-synonym" << QStringList{"brown_sleepy"};
        QTest::newRow("synonym group word") << "嗨嗨"
                                            << "white"
                                            << "P0-synonym" << QStringList{"white_wave"};
        // The query does hit tags, but no hit survives the filter for enabled items of the skin.
        // The matcher must then go on to the fallback and not return an unfitting item or fail.
        QTest::newRow("hits disabled or other skin") << "我饿了"
                                                     << "white"
                                                     << "P3-fallback" << QStringList{"white_idle_a"};
        QTest::newRow("synonym of other skin") << "我睡不着"
                                               << "white"
                                               << "P3-fallback" << QStringList{"white_idle_a"};
        QTest::newRow("no hit") << "随便说点什么"
                                << "brown"
                                << "P3-fallback" << QStringList{"brown_idle_a"};
    }
    void match_levels() {
        QFETCH(QString, query);
        QFETCH(QString, skin);
        QFETCH(QString, level);
        QFETCH(QStringList, allowed);
        QTemporaryDir dir;
        ReactionMatcher matcher(options_for(FIXTURE, dir.path()));
        // Where several items fit, the choice is random, so one call could pass by luck. Twenty
        // draws from the same matcher must all stay within the allowed ids and keep the same
        // level.
        for (int i = 0; i < 20; ++i) {
            const ReactionMatch match = matcher.match(query, skin);
            QCOMPARE(match.level, level);
            QVERIFY2(allowed.contains(match.emo_id), qPrintable(match.emo_id));
            // The match carries the path exactly as the catalogue holds it; the fixture's files
            // need not exist for this.
            QCOMPARE(match.file_path, matcher.index().catalogue().find(match.emo_id)->file_path);
        }
    }

    void durations_follow_the_item() {
        QTemporaryDir dir;
        ReactionMatcher matcher(options_for(FIXTURE, dir.path()));
        // Both skins use the same query, so the different durations can only come from the item
        // picked for each skin.
        QCOMPARE(matcher.match("night", "brown").duration_ms, 3000);
        QCOMPARE(matcher.match("night", "white").duration_ms, 2500);
    }

    void choice_weights_data() {
        QTest::addColumn<double>("match_weight");
        QTest::addColumn<double>("hot_score");
        QTest::addColumn<double>("weight");
        // The rows fit one formula: the match weight truncated and raised to at least 1, plus 0.3
        // times the hot score truncated and raised to at least 0. Here 2.9 becomes 2 and 10 adds
        // 3, which gives 5.
        QTest::newRow("truncated and popular") << 2.9 << 10.0 << 5.0;
        // The lower bound of 1 keeps an item without a weight drawable; with 0 it could never be
        // chosen.
        QTest::newRow("zero weight counts as one") << 0.0 << 0.0 << 1.0;
        // 3.9 is cut to 3 before it is multiplied, so the result is 1 + 0.9 = 1.9 and not 2.17.
        QTest::newRow("hot score truncated") << 1.0 << 3.9 << 1.9;
        QTest::newRow("negative popularity ignored") << 2.0 << -50.0 << 2.0;
    }
    void choice_weights() {
        QFETCH(double, match_weight);
        QFETCH(double, hot_score);
        QFETCH(double, weight);
        ReactionCatalogueItem item;
        item.match_weight = match_weight;
        item.hot_score = hot_score;
        QCOMPARE(item.choice_weight(), weight);
    }

    void draws_follow_weights_and_seed() {
        QTemporaryDir dir;
        // Each matcher owns its random sequence. Two with the same seed and the same calls must
        // agree draw by draw, even though the calls alternate between them.
        ReactionMatcher first(options_for(FIXTURE, dir.path(), 42));
        ReactionMatcher second(options_for(FIXTURE, dir.path(), 42));
        QStringList a, b;
        for (int i = 0; i < 300; ++i) {
            a << first.match("开心", "brown").emo_id;
            b << second.match("开心", "brown").emo_id;
        }
        QCOMPARE(a, b);
        // brown_happy weighs 5, pair_hug 1.
        QVERIFY(a.count("pair_hug") > 0);
        // With weights 5 and 1, about 250 of 300 draws should be brown_happy and 50 pair_hug.
        // Asking for more than three times as many leaves room for chance but rules out an even
        // draw.
        QVERIFY(a.count("brown_happy") > 3 * a.count("pair_hug"));
    }

    void configured_fallback_is_trusted_as_it_stands() {
        QTemporaryDir dir;
        Json index = fixture_json();
        // Here fallback_emo_ids is a single string, while fallback_rules covers the list and the
        // object form. The configured id is returned for brown as it is, without the skin filter
        // that tag hits go through.
        index["default_config"]["fallback_emo_ids"] = "white_hungry_off";
        ReactionMatcher matcher(options_for(write_index(dir, index), dir.filePath("cache")));
        const ReactionMatch match = matcher.match("随便", "brown");
        QCOMPARE(match.emo_id, QStringLiteral("white_hungry_off"));
        QCOMPARE(match.level, QStringLiteral("P3-fallback"));
    }

    void fallback_rules_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QStringList>("ids");
        // The rows follow the order in which the rules are tried; each index is built so that the
        // earlier rules yield nothing. A configured list is taken unfiltered, which is why brown
        // also gets w_plain.
        QTest::newRow("list for every skin") << "list" << QStringList{"b_plain", "w_plain"};
        QTest::newRow("object without the skin: idle state") << "object" << QStringList{"b_state"};
        // The brown_idle entry exists but is empty, so the search moves on to items with
        // sub_category idle. pair_idle is left out, since here a pair item does not count as
        // brown.
        QTest::newRow("idle items of exactly the skin") << "sub_category" << QStringList{"b_idle"};
        // Without configuration, idle state or idle item, the enabled items of the skin are taken
        // in index order. b_off is disabled and pair_idle has another skin, so two ids remain.
        QTest::newRow("first items of the skin") << "first" << QStringList{"b_plain", "b_state"};
    }
    void fallback_rules() {
        QFETCH(QString, rule);
        QFETCH(QStringList, ids);
        // These items are common to all rules. The decoys are pair_idle, which has the right
        // sub-category but the wrong skin, and b_off, which has the right skin but is disabled.
        Json index = {{"emo_full_map",
                       {{"w_plain", {{"file_path", "w.webp"}, {"skin", "white"}}},
                        {"b_plain", {{"file_path", "b.webp"}, {"skin", "brown"}}},
                        {"pair_idle", {{"file_path", "p.webp"}, {"skin", "pair"}, {"sub_category", "idle"}}},
                        {"b_off", {{"file_path", "o.webp"}, {"skin", "brown"}, {"enable", false}}},
                        {"b_state", {{"file_path", "s.webp"}, {"skin", "brown"}}}}}};
        if (rule == "list")
            index["default_config"] = {{"fallback_emo_ids", {"b_plain", "w_plain"}}};
        if (rule == "object")
            index["default_config"] = {{"fallback_emo_ids", {{"white", "w_plain"}}}};
        if (rule == "object" || rule == "sub_category")
            index["state_index"] = {{"brown_idle", rule == "object" ? Json("b_state") : Json::array()}};
        // b_idle is added for this rule only. If it were always present, the row for the first
        // items would stop one rule earlier and return b_idle.
        if (rule == "sub_category")
            index["emo_full_map"]["b_idle"] = {
                {"file_path", "i.webp"}, {"skin", "brown"}, {"sub_category", "idle"}};
        QCOMPARE(ReactionLibraryIndex::from_json(index).fallback_ids("brown"), ids);
    }

    // Of 25 fitting items only the first 20 are offered, in the order of the index. Sorting the
    // ids as text would put b10 right after b1 and end the list at b4 instead of b19.
    void first_items_fallback_stops_at_twenty() {
        Json map = Json::object();
        for (int i = 0; i < 25; ++i)
            map["b" + std::to_string(i)] = {{"file_path", "x.webp"}, {"skin", "brown"}};
        const QStringList ids =
            ReactionLibraryIndex::from_json({{"emo_full_map", map}}).fallback_ids("brown");
        QCOMPARE(ids.size(), 20);
        QCOMPARE(ids.first(), QStringLiteral("b0"));
        QCOMPARE(ids.last(), QStringLiteral("b19"));
    }

    void empty_index_has_nothing_to_offer() {
        QTemporaryDir dir;
        // An empty object is a valid index, unlike the array in broken_index_fails_construction.
        // Construction succeeds and the lack of items shows only at lookup, with the skin named in
        // the message.
        ReactionMatcher matcher(options_for(write_index(dir, Json::object()), dir.filePath("cache")));
        QCOMPARE(lookup_failure([&] { matcher.match("你好", "white"); }),
                 QStringLiteral("No enabled meme is available for skin 'white'"));
        QCOMPARE(lookup_failure([&] { matcher.match_state("idle", "brown"); }),
                 QStringLiteral("No enabled meme is available for skin 'brown'"));
        // The callable reports the same situation as an empty optional, so its user needs no
        // exception handling.
        QVERIFY(!matcher.state_matcher()("idle", "brown").has_value());
    }

    void state_animations_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("level");
        // The key made of skin and state is tried first. The bare state name serves only when that
        // key is absent, as for white in the next row.
        QTest::newRow("skin entry") << "status_busy"
                                    << "brown"
                                    << "brown_busy"
                                    << "state-status_busy";
        QTest::newRow("bare state entry") << "status_busy"
                                          << "white"
                                          << "any_busy"
                                          << "state-status_busy";
        QTest::newRow("idle") << "idle"
                              << "brown"
                              << "brown_idle_a"
                              << "state-idle";
        // The entry for white idle gives no usable id, so the general fallback answers. The level
        // then reads P3-fallback and no longer names the state.
        QTest::newRow("empty entry falls back") << "idle"
                                                << "white"
                                                << "white_idle_a"
                                                << "P3-fallback";
        // The id is the same as in the idle row for brown; only the level shows that the state
        // itself was not found.
        QTest::newRow("unknown state falls back") << "sleep"
                                                  << "brown"
                                                  << "brown_idle_a"
                                                  << "P3-fallback";
    }
    void state_animations() {
        QFETCH(QString, state);
        QFETCH(QString, skin);
        QFETCH(QString, id);
        QFETCH(QString, level);
        QTemporaryDir dir;
        ReactionMatcher matcher(options_for(FIXTURE, dir.path()));
        const ReactionMatch match = matcher.match_state(state, skin);
        QCOMPARE(match.emo_id, id);
        QCOMPARE(match.level, level);
        // The pet's callable gives the same answer without exceptions.
        QCOMPARE(matcher.state_matcher()(state, skin), std::optional<ReactionMatch>(match));
    }

    void remote_states_come_first_until_the_token_changes() {
        QTemporaryDir dir;
        ReactionMatcher matcher(options_for(FIXTURE, dir.path()));
        // Both arguments belong together: the catalogue describes the items, and the map leads
        // from skin and state to ids in that catalogue. The paths do not exist on disk, so the
        // lookup returns them as given without checking for a file.
        matcher.replace_remote_states(
            ReactionCatalogue::from_json(
                {{"r_idle", {{"file_path", "/cache/state-r_idle.webp.kezuenc"}, {"skin", "brown"}}},
                 {"r_white", {{"file_path", "/cache/w.webp.kezuenc"}, {"skin", "white"}}}}),
            {{"brown_idle", {"r_idle"}}, {"white_idle", {"r_white"}}, {"brown_sleep", {"r_white"}}});
        ReactionMatch match = matcher.match_state("idle", "brown");
        QCOMPARE(match.emo_id, QStringLiteral("r_idle"));
        QCOMPARE(match.level, QStringLiteral("api-state-idle"));
        QCOMPARE(match.file_path, QStringLiteral("/cache/state-r_idle.webp.kezuenc"));
        // Remote ids that do not fit fall back to the packaged fallback by themselves.
        match = matcher.match_state("sleep", "brown");
        QCOMPARE(match.emo_id, QStringLiteral("brown_idle_a"));
        QCOMPARE(match.level, QStringLiteral("P3-fallback"));

        // Setting the first token already counts as a change and drops the remote entries. The
        // same question is then answered by the packaged index, hence the level without the api
        // prefix.
        matcher.set_auth_token(QStringLiteral("token-a"));
        QCOMPARE(matcher.match_state("idle", "brown").level, QStringLiteral("state-idle"));
    }

    void user_chosen_state_animations() {
        QTemporaryDir dir;
        const QString present = dir.filePath("present.webp");
        QFile file(present);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        Json index = fixture_json();
        // These three entries replace or extend the fixture so that ids of state defaults point to
        // a real file, to a pair item and to a missing file. Otherwise the ids are accepted or
        // refused for the reason under test and no other.
        index["emo_full_map"]["white_speechless_0001"] = {{"file_path", ustr(present)}, {"skin", "white"}};
        index["emo_full_map"]["brown_status_busy"] = {{"file_path", ustr(present)}, {"skin", "pair"}};
        index["emo_full_map"]["brown_typing_0001"] = {{"file_path", ustr(dir.filePath("gone.webp"))},
                                                      {"skin", "brown"}};
        ReactionMatcher matcher(options_for(write_index(dir, index), dir.filePath("cache")));

        // Comparing the whole match also fixes the path, the level user-state and the duration 0.
        const ReactionMatch chosen = matcher.match_builtin_state_animation("white_speechless_0001", "white");
        QCOMPARE(chosen, (ReactionMatch{"white_speechless_0001", present, "user-state", 0}));

        const QString unavailable = QStringLiteral("The selected built-in state GIF is unavailable");
        // All of these reasons give the same message, so a caller cannot tell them apart. The
        // callable answers each with an empty optional.
        const QStringList refused_for_brown = {"white_speechless_0001", // another skin's default
                                               "brown_status_busy", // a pair item is no built-in of one skin
                                               "brown_typing_0001", // file missing
                                               "brown_night", // in the catalogue but not a state default
                                               "state_pick_white_130", // another skin's recommendation
                                               "no_such_id"};
        for (const QString &id : refused_for_brown) {
            QCOMPARE(lookup_failure([&] { matcher.match_builtin_state_animation(id, "brown"); }),
                     unavailable);
            QVERIFY(!matcher.builtin_state_animation_matcher()(id, "brown").has_value());
        }
    }

    void chosen_reaction_needs_its_cached_file() {
        QTemporaryDir dir;
        const QString cache = dir.filePath("cache");
        ReactionMatcher matcher(options_for(FIXTURE, cache));
        // The prefix meme: sends the lookup to the reaction cache, with the rest, 4711, as the id.
        // A missing file has its own message, different from that of an unavailable built-in.
        QCOMPARE(lookup_failure([&] { matcher.match_builtin_state_animation("meme:4711", "brown"); }),
                 QStringLiteral("Custom state animation is not cached yet"));
        // The returned item is dropped on purpose: the matcher has no manifest entry, and the file
        // alone suffices. The skin white is therefore unknown to it and does not stop the request
        // for brown. The file appears after construction, so the cache is read at lookup time.
        cache_reaction(cache, "4711", "white");
        const ReactionMatch match = matcher.match_builtin_state_animation("meme:4711", "brown");
        QCOMPARE(match.level, QStringLiteral("user-state"));
        QCOMPARE(match.duration_ms, 0);
        QVERIFY(match.file_path.endsWith(".webp.kezuenc"));
        // The stored file carries the extra suffix .kezuenc, and read_asset gives back the
        // original bytes.
        QCOMPARE(read_asset(match.file_path), QByteArray("RIFF4711WEBP"));
    }

    void cached_reaction_lookup_refuses_unsafe_ids_data() {
        QTest::addColumn<QString>("id");
        // The id becomes the beginning of a file name in the cache. A separator or dots could lead
        // out of the directory, and a wildcard could match the files of other reactions.
        QTest::newRow("empty") << "";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("parent") << "..";
        QTest::newRow("dot") << "a.b";
        QTest::newRow("wildcard") << "a*";
    }
    void cached_reaction_lookup_refuses_unsafe_ids() {
        QFETCH(QString, id);
        QTemporaryDir dir;
        ReactionMatcher matcher(options_for(FIXTURE, dir.filePath("cache")));
        QVERIFY(!matcher.cached_reaction_path(id).has_value());
        // A refused id must leave no trace: neither construction nor the lookup may create the
        // cache directory.
        QVERIFY(!QFileInfo::exists(dir.filePath("cache")));
    }

    void cached_reaction_lookup_verifies_content() {
        QTemporaryDir dir;
        const QString cache = dir.filePath("cache");
        ReactionMatcher matcher(options_for(FIXTURE, cache));
        cache_reaction(cache, "cat-fluffy", "brown");
        // The file name cat-fluffy-digest.webp also starts with "cat-", so comparing the prefix is
        // not enough. What follows the id and its hyphen has to be the digest itself.
        QVERIFY(!matcher.cached_reaction_path("cat").has_value()); // another reaction's file

        // Without a manifest entry the digest in the name is the promise.
        cache_reaction(cache, "cat", "brown");
        QVERIFY(matcher.cached_reaction_path("cat").value().endsWith(".webp.kezuenc"));

        // A plain file of an earlier version is encrypted on the way.
        const QByteArray plain = "GIF89a plain";
        // The digest in the name is that of the plain bytes, so it stays valid when the file is
        // encrypted and only gains a suffix.
        const QString plain_name = "old-" + sha256_hex(plain).left(16) + ".gif";
        QFile file(QDir(cache).filePath(plain_name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(plain);
        file.close();
        QCOMPARE(matcher.cached_reaction_path("old"),
                 std::optional<QString>(QDir(cache).filePath(plain_name + ".kezuenc")));
        // The plain copy must be gone after the conversion, or the same reaction would lie in the
        // cache twice, once unencrypted.
        QVERIFY(!QFileInfo::exists(QDir(cache).filePath(plain_name)));

        // A file whose content breaks the promise of its name is skipped.
        store_asset(QDir(cache).filePath("liar-0123456789abcdef.gif"), "GIF89a other");
        QVERIFY(!matcher.cached_reaction_path("liar").has_value());

        // With a manifest digest only content of exactly that digest counts.
        Json item = cache_reaction(cache, "known", "brown");
        item["sha256"] = ustr(sha256_hex("something else"));
        matcher.put_reaction_item("known", item);
        QVERIFY(!matcher.cached_reaction_path("known").has_value());
    }

    void newest_cached_copy_wins() {
        QTemporaryDir dir;
        const QString cache = dir.filePath("cache");
        QDir().mkpath(cache);
        ReactionMatcher matcher(options_for(FIXTURE, cache));
        const QByteArray older = "GIF89a older", newer = "GIF89a newer";
        const QString older_path =
            store_asset(QDir(cache).filePath("x-" + sha256_hex(older).left(16) + ".gif"), older);
        const QString newer_path =
            store_asset(QDir(cache).filePath("x-" + sha256_hex(newer).left(16) + ".gif"), newer);
        // Both files are written within moments of each other, so their times might be equal.
        // Moving the first back by a day makes the order certain; Qt can set the time only on an
        // open file.
        QFile stale(older_path);
        QVERIFY(stale.open(QIODevice::ReadWrite));
        QVERIFY(
            stale.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        stale.close();
        QCOMPARE(matcher.cached_reaction_path("x"), std::optional<QString>(newer_path));
    }

    void default_page_orders_preferred_then_weight() {
        QTemporaryDir dir;
        const QString cache = dir.filePath("cache");
        ReactionMatcher matcher(options_for(FIXTURE, cache));
        // A QHash has no dependable order, so the order of the resulting page can only come from
        // the matcher's own sorting.
        QHash<QString, Json> manifest;
        manifest.insert("a", cache_reaction(cache, "a", "brown"));
        manifest.insert("b", cache_reaction(cache, "b", "pair"));
        manifest.insert("z", cache_reaction(cache, "z", "brown", 2));
        manifest.insert("c", cache_reaction(cache, "c", "brown"));
        manifest.insert("d", cache_reaction(cache, "d", "brown"));
        manifest.insert("w", cache_reaction(cache, "w", "white", 9));
        matcher.replace_reaction_items(manifest);

        // The preferred ids come first in the order given, but w is dropped because it is white,
        // despite its weight of 9. Then z follows with weight 2, then c by id among those with
        // weight 1, and the limit of 4 cuts off d.
        const Json page = matcher.default_reactions({"b", "w", "a"}, "brown", 4);
        QCOMPARE(ids_of(page), QStringList({"b", "a", "z", "c"}));
        for (const Json &item : page) {
            // The page replaces the item's file_path with that of the verified cache file, so a
            // consumer can read it directly.
            const QString path = json_text(item["file_path"]);
            QVERIFY(path.startsWith(cache) && path.endsWith(".webp.kezuenc"));
            QCOMPARE(read_asset(path), "RIFF" + json_text(item["id"]).toUtf8() + "WEBP");
        }
        QCOMPARE(ids_of(matcher.default_reactions({}, "brown")), QStringList({"z", "a", "b", "c", "d"}));
        // A limit of 0 yields an empty array, not null.
        QVERIFY(matcher.default_reactions({}, "brown", 0) == Json::array());
    }

    void default_page_ties_by_id_text_and_drops_unobtainable() {
        QTemporaryDir dir;
        const QString cache = dir.filePath("cache");
        ReactionMatcher matcher(options_for(FIXTURE, cache));
        QHash<QString, Json> manifest;
        manifest.insert("9", cache_reaction(cache, "9", "brown"));
        manifest.insert("10", cache_reaction(cache, "10", "brown"));
        Json missing = cache_reaction(cache, "11", "brown");
        missing["sha256"] = ustr(sha256_hex("not what is cached"));
        manifest.insert("11", missing);
        manifest.insert("12", Json{{"id", "12"}, {"skin", "brown"}}); // no digest at all
        matcher.replace_reaction_items(manifest);
        // Ids are compared as text, so 10 precedes 9 because the character 1 sorts before 9. Items
        // 11 and 12 are left out silently; they do not make the whole page fail.
        QCOMPARE(ids_of(matcher.default_reactions({}, "brown")), QStringList({"10", "9"}));
    }

    void reaction_by_id_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("skin");
        QTest::addColumn<bool>("found");
        QTest::newRow("cached, own skin") << "r1"
                                          << "brown" << true;
        QTest::newRow("cached, pair") << "r2"
                                      << "white" << true;
        QTest::newRow("other skin") << "r1"
                                    << "white" << false;
        QTest::newRow("not in manifest") << "r9"
                                         << "brown" << false;
        QTest::newRow("not obtainable") << "r3"
                                        << "brown" << false;
    }
    void reaction_by_id() {
        QFETCH(QString, id);
        QFETCH(QString, skin);
        QFETCH(bool, found);
        QTemporaryDir dir;
        const QString cache = dir.filePath("cache");
        ReactionMatcher matcher(options_for(FIXTURE, cache));
        QHash<QString, Json> manifest;
        manifest.insert("r1", cache_reaction(cache, "r1", "brown"));
        manifest.insert("r2", cache_reaction(cache, "r2", "pair"));
        // The digest has the proper length, but no file was stored for r3. Being in the manifest
        // is not enough to be found.
        manifest.insert("r3", Json{{"id", "r3"}, {"sha256", std::string(64, 'a')}, {"skin", "brown"}});
        matcher.replace_reaction_items(manifest);
        const auto match = matcher.reaction_by_id(id, skin);
        QCOMPARE(match.has_value(), found);
        if (found) {
            QCOMPARE(match->emo_id, id);
            QCOMPARE(match->level, QStringLiteral("manual-reaction"));
            // The duration comes from the manifest item, unlike a chosen state animation, whose
            // duration is 0 even for a cached reaction.
            QCOMPARE(match->duration_ms, 1800);
            QVERIFY(match->file_path.endsWith(".webp.kezuenc"));
        }
    }

    void token_change_empties_remote_catalogues() {
        QTemporaryDir dir;
        const QString cache = dir.filePath("cache");
        ReactionMatcher matcher(options_for(FIXTURE, cache));
        // The token has to be set before the item is added, since a change of token empties the
        // catalogue.
        matcher.set_auth_token(QStringLiteral("t1"));
        matcher.put_reaction_item("r1", cache_reaction(cache, "r1", "brown"));
        matcher.set_auth_token(QStringLiteral("t1")); // unchanged: kept
        QVERIFY(matcher.reaction_by_id("r1", "brown").has_value());
        matcher.set_auth_token(std::nullopt);
        // The cached file is not touched by this test; the reaction is gone because its manifest
        // entry is. Going from a token to none is a change like any other.
        QVERIFY(!matcher.reaction_by_id("r1", "brown").has_value());
        QCOMPARE(matcher.auth_token(), std::optional<QString>());
    }

    void readers_see_whole_catalogues_while_they_change() {
        QTemporaryDir dir;
        const QString cache = dir.filePath("cache");
        ReactionMatcher matcher(options_for(FIXTURE, cache));
        const Json reaction = cache_reaction(cache, "r1", "brown");
        // The readers only count mismatches in an atomic, because a QVERIFY inside a thread would
        // merely leave the lambda and not the test.
        std::atomic<bool> stop{false};
        std::atomic<int> inconsistent{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i) {
            readers.emplace_back([&] {
                while (!stop) {
                    const ReactionMatch state = matcher.match_state("idle", "brown");
                    // Just two answers are valid: the remote id with the remote level or the
                    // packaged id with the packaged level. If the state map were visible without
                    // its catalogue, r_idle would not resolve and the level would become
                    // P3-fallback.
                    const bool remote =
                        state.level == QLatin1String("api-state-idle") && state.emo_id == "r_idle";
                    const bool packaged =
                        state.level == QLatin1String("state-idle") && state.emo_id == "brown_idle_a";
                    if (!remote && !packaged)
                        ++inconsistent;
                    if (matcher.match("开心", "brown").level != QLatin1String("P0-exact"))
                        ++inconsistent;
                    // The result is ignored, since the item may or may not be there at this
                    // moment. The call is made so that reading the manifest overlaps with the
                    // writes.
                    matcher.reaction_by_id("r1", "brown");
                }
            });
        }
        // Each round installs the remote data and then drops it again through a new token, so the
        // readers meet both conditions. No check that could return early may stand before the
        // join: destroying a running std::thread ends the process.
        for (int round = 0; round < 300; ++round) {
            matcher.replace_remote_states(
                ReactionCatalogue::from_json({{"r_idle", {{"file_path", "/x.webp"}, {"skin", "brown"}}}}),
                {{"brown_idle", {"r_idle"}}});
            matcher.put_reaction_item("r1", reaction);
            matcher.set_auth_token(QString::number(round));
        }
        // The readers loop until they see this flag, so it must be set before the join or the test
        // would hang. The join in turn must come before the captured locals go out of scope.
        stop = true;
        for (auto &reader : readers)
            reader.join();
        QCOMPARE(inconsistent.load(), 0);
    }

    void one_character_tags_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("occurs");
        QTest::newRow("alone") << "累"
                               << "累" << true;
        QTest::newRow("in a sentence") << "今天好累想睡觉"
                                       << "累" << true;
        QTest::newRow("added up") << "累计到账100元"
                                  << "累" << false;
        // Each occurrence is judged by itself: the first 累 belongs to 累计 and is rejected, the
        // second stands in 好累 and counts. Stopping at the first one would miss the hit.
        QTest::newRow("added up, then tired") << "累计加班好累"
                                              << "累" << true;
        // The tag may also be the last character of the longer word, so the character before it
        // matters as much as the one after.
        QTest::newRow("accumulate at the end") << "经验积累"
                                               << "累" << false;
        QTest::newRow("sorry is no hug") << "抱歉我来晚了"
                                         << "抱" << false;
        QTest::newRow("hug me") << "抱我"
                                << "抱" << true;
        QTest::newRow("difficult is not sleepy") << "好困难"
                                                 << "困" << false;
        QTest::newRow("weather is not anger") << "今天天气不错"
                                              << "气" << false;
        QTest::newRow("trouble you is thanks") << "麻烦你了"
                                               << "烦" << false;
        QTest::newRow("annoyed") << "好烦啊"
                                 << "烦" << true;
        // The word check applies to tags of one character; a longer tag counts wherever it occurs.
        QTest::newRow("two characters anywhere") << "累计到账"
                                                 << "累计" << true;
        QTest::newRow("empty tag") << "累"
                                   << "" << false;
    }
    void one_character_tags() {
        QFETCH(QString, query);
        QFETCH(QString, tag);
        QFETCH(bool, occurs);
        QCOMPARE(tag_occurs_in(query, tag), occurs);
    }

    // The packaged library as shipped: a common character inside another word must not pick the
    // reaction of that character.
    void packaged_library_gives_no_false_hits_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("never");
        QTest::newRow("money") << "累计到账100元"
                               << "sticker_601";
        QTest::newRow("thanks for the trouble") << "麻烦你了"
                                                << "sticker_1598";
    }
    void packaged_library_gives_no_false_hits() {
        QFETCH(QString, query);
        QFETCH(QString, never);
        QTemporaryDir cache;
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            // No index path is set, so the matcher takes its default index instead of the fixture.
            // The search mode also stays at its default.
            ReactionMatcherOptions options;
            options.random_seed = seed;
            options.cache_dir = cache.path();
            ReactionMatcher matcher(options);
            const ReactionMatch match = matcher.match(query, "white");
            // A wrong tag hit might be only one of several candidates and appear under some seeds
            // only, hence the twenty seeds. On failure the level is printed, as it shows which
            // step chose the item. The next check also forbids exact hits on other items.
            QVERIFY2(match.emo_id != never, qPrintable(match.level));
            QVERIFY(match.level != QLatin1String("P0-exact"));
        }
    }

    void search_modes_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("normalized");
        // Every supported mode must map to itself. Taking the rows from SEARCH_MODES covers a
        // newly added mode without a change here; newRow copies the name, so the temporary from
        // qPrintable is sufficient.
        for (const QString &mode : SEARCH_MODES())
            QTest::newRow(qPrintable(mode)) << mode << mode;
        // Unknown or empty values do not raise an error but become reaction, so an unusable
        // setting still leaves a working matcher.
        QTest::newRow("unknown") << "fuzzy"
                                 << "reaction";
        QTest::newRow("empty") << ""
                               << "reaction";
        QTest::newRow("case") << "Hybrid"
                              << "reaction";
    }
    void search_modes() {
        QFETCH(QString, mode);
        QFETCH(QString, normalized);
        QCOMPARE(normalize_search_mode(mode), normalized);
        QTemporaryDir dir;
        // The mode can arrive through the options or through the setter. Both ways have to
        // normalise it, so that search_mode never reports an unsupported value.
        ReactionMatcherOptions options = options_for(FIXTURE, dir.path());
        options.search_mode = mode;
        ReactionMatcher matcher(options);
        QCOMPARE(matcher.search_mode(), normalized);
        matcher.set_search_mode(mode);
        QCOMPARE(matcher.search_mode(), normalized);
    }
};

// Provides a main with a QCoreApplication, so the tests run without a display. Because the
// Q_OBJECT class is defined in a source file, the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestReactionMatcher)
#include "tst_reaction_matcher.moc"

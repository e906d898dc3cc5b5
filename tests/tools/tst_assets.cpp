// The packaged artwork and catalogue: every file the program can ask for is there, decodes,
// and the catalogue's ids and tags hold together for both characters.

#include "common/client_config.h"
#include "common/json.h"
#include "common/vocabulary.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QtTest>

using namespace lintor;

namespace {

// A file that cannot be opened and text that does not parse both give an empty Json, which
// initTestCase() reports as a single failure.
Json read_index() {
    QFile file(asset_path(QStringLiteral("meme_library/index.json")));
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return parse_json(file.readAll().toStdString()).value_or(Json());
}

// These names are also the prefixes of ids and state keys, as in brown_typing_0001. The catalogue
// knows a third skin value, "pair", which is left out because it is art for both and not a
// character to look up.
QStringList skins() {
    return {QStringLiteral("brown"), QStringLiteral("white")};
}

// Every state the pet asks the matcher for (idle, typing, happy, eat, sleep, each status).
QStringList pet_states() {
    QStringList states = {QStringLiteral("idle"), QStringLiteral("typing"), QStringLiteral("happy"),
                          QStringLiteral("eat"), QStringLiteral("sleep")};
    // Following STATUS_OPTIONS() means that a status added there needs catalogue entries for both
    // skins before these tests pass again.
    for (const StatusOption &option : STATUS_OPTIONS())
        states << QStringLiteral("status_") + option.code;
    return states;
}

// The index may hold one id as a string or several as an array, and both come back as a list: "a"
// gives one id, ["a", "b"] gives two. Any other kind of value gives an empty list, which the
// callers treat as a missing entry. The elements of an array must be strings.
QStringList as_ids(const Json &value) {
    QStringList ids;
    if (value.is_string())
        ids << qstr(value.get<std::string>());
    else if (value.is_array())
        for (const Json &id : value)
            ids << qstr(id.get<std::string>());
    return ids;
}

} // namespace

class TestAssets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void packaged_file_decodes_data();
    void packaged_file_decodes();
    void catalogue_file_exists_and_decodes_data();
    void catalogue_file_exists_and_decodes();
    void state_index_covers_every_pet_state();
    void builtin_state_ids_belong_to_their_skin();
    void every_tag_and_synonym_reaches_both_skins();
    void fallbacks_exist_for_both_skins();
    void packaged_config_names_the_local_server();

private:
    Json index_;
};

// Qt Test runs this before the other slots and skips them if it fails, so they can rely on index_
// being an object.
void TestAssets::initTestCase() {
    index_ = read_index();
    QVERIFY2(index_.is_object(), "meme_library/index.json is missing or not a JSON object");
}

void TestAssets::packaged_file_decodes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("animated");
    // Upper limit in pixels for both the width and the height of the first frame.
    QTest::addColumn<int>("max_side");

    const QStringList still = {
        QStringLiteral("icons/kezu_logo.png"), QStringLiteral("icons/macos/kezu_dock.png"),
        QStringLiteral("icons/macos/kezu_status.png"), QStringLiteral("icons/macos/kezu_status@2x.png"),
        QStringLiteral("pets/interactions/screenshot_pair.webp")};
    for (const QString &path : still)
        QTest::newRow(qPrintable(path)) << path << false << 1024;
    for (const char *file :
         {"brown.jpg", "brown_cheeks.png", "brown_bow.png", "brown_flowers.png", "brown_stars.png",
          "brown_pig.png", "white.png", "white_cheeks.png", "white_bow.png", "white_tiger.png",
          "white_sweater.png", "white_sunflower.png"}) {
        const QString path = QStringLiteral("avatars/") + QLatin1String(file);
        QTest::newRow(qPrintable(path)) << path << false << 1024;
    }
    // Taken from the program's own list, so an animation added there is checked without an edit
    // here.
    for (const QString &path : PAIR_ANIMATIONS())
        QTest::newRow(qPrintable(path)) << path << true << 760;
    // These names are not ASCII, so they are read with fromUtf8(). The QLatin1String used for the
    // avatars would turn each byte into a character of its own and the file would not be found.
    for (const char *path : {"pets/chuoyichuo/布布捏一二.gif", "pets/chuoyichuo/一二捏布布.gif",
                             "pets/picture_receive/布布接受.gif", "pets/picture_receive/一二接受.gif"})
        QTest::newRow(path) << QString::fromUtf8(path) << true << 380;
    for (const char *key : {"1088", "1611", "783", "1598"}) {
        const QString path = QStringLiteral("pets/screenshot_stickers/%1.webp").arg(key);
        QTest::newRow(qPrintable(path)) << path << true << 760;
    }
    for (const char *key : {"41",  "266", "78",  "135", "82",   "96",  "140", "404", "45", "32",
                            "267", "290", "130", "471", "2026", "601", "111", "7",   "14", "183"}) {
        const QString path = QStringLiteral("pets/trial_reactions/%1.webp").arg(key);
        QTest::newRow(qPrintable(path)) << path << true << 760;
    }
    // The keys 130 and 471 are also in the list above, but the row name is the whole path, so the
    // rows stay distinct.
    for (const char *key : {"130", "2317", "2918", "4234", "471", "2828", "181", "2314", "869", "915", "2313",
                            "1922", "2201", "143", "1852"}) {
        const QString path = QStringLiteral("pets/state_recommendations/%1.webp").arg(key);
        QTest::newRow(qPrintable(path)) << path << true << 760;
    }
}

void TestAssets::packaged_file_decodes() {
    QFETCH(QString, path);
    QFETCH(bool, animated);
    QFETCH(int, max_side);
    QImageReader reader(asset_path(path));
    // Goes by the bytes and not by the extension, so a file whose name suggests another image
    // format is still decoded.
    reader.setDecideFormatFromContent(true);
    QVERIFY2(reader.canRead(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
    // Only the first frame is decoded; later frames of an animation are counted but not read.
    const QImage first = reader.read();
    QVERIFY2(!first.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
    QVERIFY(first.width() <= max_side && first.height() <= max_side);
    if (animated) {
        QVERIFY2(reader.imageCount() > 1, qPrintable(path));
        QCOMPARE(reader.loopCount(), -1); // forever
        // Drawn on a transparent canvas: the corner shows the desktop through.
        QCOMPARE(qAlpha(first.convertToFormat(QImage::Format_ARGB32).pixel(0, 0)), 0);
    }
}

void TestAssets::catalogue_file_exists_and_decodes_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("path");
    const Json &map = json_member(index_, "emo_full_map");
    // An empty map would give no rows, and the test would then check no file at all.
    QVERIFY(map.is_object() && !map.empty());
    // One row for each catalogue entry, named by its id. Paths are passed on unchecked, since the
    // test itself rejects an empty one and names the id.
    for (auto it = map.begin(); it != map.end(); ++it)
        QTest::newRow(it.key().c_str()) << qstr(it.key()) << json_text(json_member(it.value(), "file_path"));
}

void TestAssets::catalogue_file_exists_and_decodes() {
    QFETCH(QString, id);
    QFETCH(QString, path);
    QVERIFY2(!path.isEmpty(), qPrintable(id));
    // Keeps catalogue paths relative and below the asset folder. The check looks for two dots
    // anywhere, so a file name such as a..b.gif is refused as well.
    QVERIFY2(!path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1String("..")), qPrintable(path));
    QImageReader reader(asset_path(path));
    QVERIFY2(reader.canRead(), qPrintable(path));
    QVERIFY(reader.imageCount() >= 1);
    QVERIFY(!reader.read().isNull());
}

void TestAssets::state_index_covers_every_pet_state() {
    const Json &states = json_member(index_, "state_index");
    const Json &map = json_member(index_, "emo_full_map");
    for (const QString &skin : skins()) {
        for (const QString &state : pet_states()) {
            // Skin and state are joined by an underscore, so brown and idle look up brown_idle.
            const QString key = skin + QLatin1Char('_') + state;
            const QStringList ids = as_ids(json_member(states, ustr(key)));
            QVERIFY2(!ids.isEmpty(), qPrintable(key));
            for (const QString &id : ids) {
                const Json &item = json_member(map, ustr(id));
                QVERIFY2(item.is_object(), qPrintable(key + QStringLiteral(" → ") + id));
                // The skin must match exactly. An id of skin "pair" fails here, although the tag
                // check further down accepts it.
                QCOMPARE(json_text(json_member(item, "skin")), skin);
            }
        }
    }
}

void TestAssets::builtin_state_ids_belong_to_their_skin() {
    // The default ids of the status editor must resolve to the exact skin, never to "pair".
    const Json &map = json_member(index_, "emo_full_map");
    for (const QString &skin : skins()) {
        // The speechless ids are spelt out because their numbers differ, 0003 for brown and 0001
        // for white. The typing id has the same number for both and can be built from the skin.
        QStringList ids = {skin == QLatin1String("brown") ? QStringLiteral("brown_speechless_0003")
                                                          : QStringLiteral("white_speechless_0001"),
                           skin + QStringLiteral("_typing_0001")};
        for (const StatusOption &option : STATUS_OPTIONS())
            ids << skin + QStringLiteral("_status_") + option.code;
        for (const QString &id : ids) {
            const Json &item = json_member(map, ustr(id));
            QVERIFY2(item.is_object(), qPrintable(id));
            QCOMPARE(json_text(json_member(item, "skin")), skin);
        }
    }
}

void TestAssets::every_tag_and_synonym_reaches_both_skins() {
    const Json &map = json_member(index_, "emo_full_map");
    const Json &tags = json_member(index_, "exact_tag_index");
    QVERIFY(tags.is_object() && !tags.empty());
    // True as soon as one id has the wanted skin or "pair". A tag with a single pair id therefore
    // serves both characters, one with only brown ids fails for white, and one with no ids fails
    // for both.
    auto fits = [&](const QStringList &ids, const QString &skin) {
        for (const QString &id : ids) {
            const QString item_skin = json_text(json_member(json_member(map, ustr(id)), "skin"));
            if (item_skin == skin || item_skin == QLatin1String("pair"))
                return true;
        }
        return false;
    };
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        const QString tag = qstr(it.key());
        // A tag with white space can never match a normalised message.
        QVERIFY2(!tag.contains(QRegularExpression(QStringLiteral("\\s"))), qPrintable(tag));
        // A tag must be stored in lower case already, so "OK" fails and "ok" passes; characters
        // without case are unaffected.
        QCOMPARE(tag, tag.toLower());
        const QStringList ids = as_ids(it.value());
        // fits() stops at the first match, so an unknown id listed beside a good one would go
        // unnoticed there. Each id is therefore looked up on its own first.
        for (const QString &id : ids)
            QVERIFY2(map.contains(ustr(id)), qPrintable(tag + QStringLiteral(" → ") + id));
        for (const QString &skin : skins())
            QVERIFY2(fits(ids, skin), qPrintable(tag + QStringLiteral(" has nothing for ") + skin));
    }
    const Json &groups = json_member(index_, "synonym_index");
    QVERIFY(groups.is_object() && !groups.empty());
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        // One word of the group that is also a tag is enough, and the others may be unknown. The
        // group's own key does not count, and a group without words fails.
        bool reaches_a_tag = false;
        for (const Json &word : it.value())
            reaches_a_tag = reaches_a_tag || tags.contains(word.get<std::string>());
        QVERIFY2(reaches_a_tag, it.key().c_str());
    }
}

void TestAssets::fallbacks_exist_for_both_skins() {
    const Json &map = json_member(index_, "emo_full_map");
    const Json &fallback = json_member(json_member(index_, "default_config"), "fallback_emo_ids");
    for (const QString &skin : skins()) {
        // Each skin needs at least one fallback of its own, and "pair" is not accepted in its
        // place.
        const QStringList ids = as_ids(json_member(fallback, ustr(skin)));
        QVERIFY2(!ids.isEmpty(), qPrintable(skin));
        for (const QString &id : ids) {
            const Json &item = json_member(map, ustr(id));
            QVERIFY2(item.is_object(), qPrintable(id));
            QCOMPARE(json_text(json_member(item, "skin")), skin);
        }
    }
}

void TestAssets::packaged_config_names_the_local_server() {
    // The whole text is compared, so a trailing slash or another spelling of the same host fails
    // too.
    QCOMPARE(json_text(json_member(read_packaged_config(), "api_url")),
             QStringLiteral("http://127.0.0.1:8000"));
}

int main(int argc, char **argv) {
    // The application object is created first so that Qt can find its image format plugins when
    // the readers ask for them.
    QGuiApplication app(argc, argv);
    TestAssets test;
    // The result becomes the exit code, which is zero only when no test failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_assets.moc"

// Every packaged file the reaction and status code can hand to the pet, the picker or the status
// dialog must be there and decode; a missing one would only show as a frozen pet at run time.

#include "common/client_config.h"
#include "common/vocabulary.h"
#include "reactions/reaction_lookup_error.h"
#include "reactions/reaction_matcher.h"
#include "reactions/trial_reactions.h"
#include "status/state_animation_catalog.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMovie>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lintor;

namespace {

// The tests below cross these skins with states, choices and texts, so a skin missing from this
// list would go unchecked there.
const QStringList SKINS = {QStringLiteral("brown"), QStringLiteral("white")};

// The states the pet asks the state matcher for.
QStringList pet_states() {
    QStringList states = {"idle", "happy", "eat", "sleep", "typing"};
    // Taken from the status table, so a new status is tested without a change here: a code "busy"
    // would be looked up as "status_busy".
    for (const auto &status : STATUS_OPTIONS())
        states << QStringLiteral("status_") + status.code;
    return states;
}

// Absolute paths stay as they are and relative ones are looked up among the packaged assets, so
// callers can pass either form.
QString resolved(const QString &file_path) {
    return QFileInfo(file_path).isAbsolute() ? file_path : asset_path(file_path);
}

// The fixed seed keeps random choices the same from run to run, and the caller's cache folder
// keeps the test out of a user's own cache. Building the matcher throws when the index does not
// load.
std::unique_ptr<ReactionMatcher> packaged_matcher(const QString &cache_dir) {
    ReactionMatcherOptions options;
    options.random_seed = 1;
    options.cache_dir = cache_dir;
    return std::make_unique<ReactionMatcher>(options);
}

} // namespace

class TestPackagedAssets : public QObject {
    Q_OBJECT
    QTemporaryDir m_cache;
    std::unique_ptr<ReactionMatcher> m_matcher; // absent when the packaged index does not load
    // Kept as the message for the cases that need the matcher, so each of them reports the cause
    // and not a null pointer.
    QString m_index_failure;

private slots:
    // A failure in initTestCase would make Qt Test skip the other cases. The exception is
    // therefore stored, and files that can be checked without the index are still checked.
    void initTestCase() {
        try {
            m_matcher = packaged_matcher(m_cache.path());
        } catch (const std::exception &error) {
            m_index_failure = QString::fromUtf8(error.what());
        }
    }

    void packaged_index_loads() { QVERIFY2(m_matcher, qPrintable(m_index_failure)); }

    void asset_decodes_data() {
        QTest::addColumn<QString>("relative");
        QSet<QString> seen;
        // Several sources may name the same file. It gets one row, labelled with the source that
        // named it first, so the order of the loops below decides the label.
        auto add = [&](const QString &relative, const QString &why) {
            if (seen.contains(relative))
                return;
            seen.insert(relative);
            QTest::newRow(qPrintable(why + ": " + relative)) << relative;
        };
        // trial_asset() gives a path below the asset root, and the cut makes it relative like the
        // other entries, so that duplicates are recognised. With the root "/a/assets", 9
        // characters long, mid(10) turns "/a/assets/x.webp" into "x.webp".
        for (const TrialReaction &reaction : TRIAL_REACTIONS())
            add(trial_asset(reaction.key).mid(asset_root().size() + 1), "built-in reaction");
        for (const StateRecommendation &pick : STATE_RECOMMENDATIONS())
            add(pick.file_path, "recommendation");
        for (const QString &pair : PAIR_ANIMATIONS())
            add(pair, "pair animation");
        // These paths are written out by hand, so renaming one of the files means changing it here
        // too.
        for (const char *fixed : {"pets/chuoyichuo/布布捏一二.gif", "pets/chuoyichuo/一二捏布布.gif",
                                  "pets/picture_receive/布布接受.gif", "pets/picture_receive/一二接受.gif",
                                  "pets/interactions/screenshot_pair.webp"})
            add(QString::fromUtf8(fixed), "pet");
        // Without an index the library rows are left out and the rest still run;
        // packaged_index_loads reports the missing index. Disabled items get no row from this
        // loop, so their files may be absent.
        if (m_matcher) {
            const ReactionCatalogue &catalogue = m_matcher->index().catalogue();
            for (const QString &id : catalogue.ids()) {
                if (catalogue.find(id)->enabled)
                    add(catalogue.find(id)->file_path, "library item " + id);
            }
        }
    }
    void asset_decodes() {
        QFETCH(QString, relative);
        const QString path = resolved(relative);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable("missing: " + relative));
        QImageReader reader(path);
        // This decodes the first frame. A file that exists but is damaged or in an unsupported
        // format gives a null image, and the reader's error text says why.
        const QImage first = reader.read();
        QVERIFY2(!first.isNull(), qPrintable(relative + ": " + reader.errorString()));
        // Formats that can be animated must also open as a movie, since a readable first frame
        // does not prove that QMovie accepts the file.
        if (reader.supportsAnimation()) {
            QMovie movie(path);
            QVERIFY2(movie.isValid(), qPrintable(relative));
        }
    }

    void every_pet_state_has_a_packaged_animation_data() {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("state");
        // One row for each pair of skin and state: with 3 statuses beside the 5 fixed states, 2
        // skins would give 16 rows, so a failure names the exact pair.
        for (const QString &skin : SKINS) {
            for (const QString &state : pet_states())
                QTest::newRow(qPrintable(skin + " " + state)) << skin << state;
        }
    }
    void every_pet_state_has_a_packaged_animation() {
        QFETCH(QString, skin);
        QFETCH(QString, state);
        // Has to come before the first use of the pointer, which is null when the index did not
        // load.
        QVERIFY2(m_matcher, qPrintable(m_index_failure));
        ReactionMatch match;
        try {
            match = m_matcher->match_state(state, skin);
        } catch (const ReactionLookupError &error) {
            QFAIL(qPrintable(error.message()));
        }
        // Reached through the state index, not only through the last-resort fallback.
        QCOMPARE(match.level, QStringLiteral("state-") + state);
        // The level shows that the index has an entry for the state, not that the file it names
        // was packaged, so that is checked separately.
        QVERIFY2(QFileInfo(resolved(match.file_path)).isFile(), qPrintable(match.file_path));
    }

    void every_builtin_choice_resolves_data() {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("id");
        for (const QString &skin : SKINS) {
            // Choices are listed per skin and looked up again with that same skin, so an id
            // offered for one skin need not resolve for the other.
            for (const StateAnimationChoice &choice : state_animation_choices(skin))
                QTest::newRow(qPrintable(skin + " " + choice.id)) << skin << choice.id;
        }
    }
    void every_builtin_choice_resolves() {
        QFETCH(QString, skin);
        QFETCH(QString, id);
        QVERIFY2(m_matcher, qPrintable(m_index_failure));
        try {
            const ReactionMatch match = m_matcher->match_builtin_state_animation(id, skin);
            QCOMPARE(match.level, QStringLiteral("user-state"));
        } catch (const ReactionLookupError &error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    void everyday_texts_find_a_tagged_reaction_data() {
        QTest::addColumn<QString>("text");
        for (const char *text : {"早安呀", "晚安，好梦", "吃饭了吗", "我好想你", "今天好累啊", "哈哈哈哈",
                                 "气死我了", "谢谢宝贝", "对不起嘛", "爱你哦", "上班中", "Good Night"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }
    void everyday_texts_find_a_tagged_reaction() {
        QFETCH(QString, text);
        QVERIFY2(m_matcher, qPrintable(m_index_failure));
        for (const QString &skin : SKINS) {
            const ReactionMatch match = m_matcher->match(text, skin);
            // Either P0 level will do, because a phrase may be a tag itself or a synonym of one.
            // Another level means the phrase was not found through its tags, even if some
            // animation came back.
            QVERIFY2(match.level == QLatin1String("P0-exact") || match.level == QLatin1String("P0-synonym"),
                     qPrintable(skin + ": " + match.level));
            QVERIFY2(QFileInfo(resolved(match.file_path)).isFile(), qPrintable(match.file_path));
        }
    }

    void fallbacks_exist_for_both_skins() {
        QVERIFY2(m_matcher, qPrintable(m_index_failure));
        for (const QString &skin : SKINS) {
            const QStringList ids = m_matcher->index().fallback_ids(skin);
            QVERIFY2(!ids.isEmpty(), qPrintable(skin));
            for (const QString &id : ids) {
                const ReactionCatalogueItem *item = m_matcher->index().catalogue().find(id);
                // find() returns a pointer, and a fallback id unknown to the catalogue must fail
                // here, before the next line reads the item's path.
                QVERIFY2(item, qPrintable(skin + " fallback " + id));
                QVERIFY2(QFileInfo(resolved(item->file_path)).isFile(), qPrintable(item->file_path));
            }
            // A text nobody tagged still gets an animation of the right skin.
            const ReactionMatch match = m_matcher->match(QStringLiteral("zzzz"), skin);
            // Another level here would mean that a meaningless text matched a tag, or that the
            // fallback list was not reached.
            QCOMPARE(match.level, QStringLiteral("P3-fallback"));
        }
    }
};

QTEST_MAIN(TestPackagedAssets)
#include "tst_packaged_assets.moc"

// The server's reaction side: the generated library, every "/api/meme/" endpoint and its
// refusals, the ranker's word rule, and the CDN's signed, expiring addresses over TLS.

#include "server/reaction_library.h"
#include "server/reaction_ranker.h"
#include "server_fixture.h"
#include "test_certificates.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSet>

using namespace lintor;
using namespace lintor::server;
using namespace lintor::server::testing;

namespace {

// Gives 64 lowercase hex digits, the form in which the library and the server's JSON state their
// digests, so the result can be compared with either as plain text.
QString sha256_hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// One running server with its own temporary data folder, one signed-in account and a client. The
// constructor only fills in the options; start() must succeed before get(), post() or the token
// are used.
struct ReactionServer {
    // The lifetime is in seconds and applies to the signed CDN addresses. The expiry test passes
    // 0, and the other servers keep the default hour.
    explicit ReactionServer(bool cdn, qint64 lifetime = 3600, const QString &library = {}) {
        options.data_dir = dir.path();
        options.asset_dir = QStringLiteral(LINTOR_TEST_DATA_DIR);
        options.reaction_library_dir = library;
        options.cdn_url_lifetime_seconds = lifetime;
        // The TLS configuration is what switches the CDN on. Left unset, the server reports an
        // empty cdn_url() and port 0, which without_cdn() relies on.
        if (cdn)
            options.cdn_tls = certificates.server_configuration();
    }
    // Starts the server, then makes the account and its session. The account has the role "brown",
    // and the avatar tests depend on that when they expect a "white" preset to be refused.
    bool start() {
        QString error;
        const bool ok = server.start(options, &error);
        if (!ok)
            qWarning("server did not start: %s", qPrintable(error));
        if (ok) {
            const qint64 id = server.create_account(QStringLiteral("rx_brown"), QStringLiteral("password-1"),
                                                    QStringLiteral("brown"));
            // A zero id from create_account() leads to a lookup by name, so a session can still be
            // opened for an account that already exists.
            token = server.create_session(id ? id : *server.account_id(QStringLiteral("rx_brown")));
            // The CDN's certificate comes from the test's own authority, which no system store
            // knows. Without this line the https requests to the CDN would fail in the handshake.
            http.trust({QSslCertificate(certificates.ca_pem, QSsl::Pem)});
        }
        return ok;
    }
    // Sends a signed-in GET with the usual client headers. The extra headers are appended after
    // them, which is how the entity tag test adds If-None-Match.
    HttpResult get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &extra = {}) {
        QList<QPair<QByteArray, QByteArray>> headers = {{"X-Client-Version", "0.9.7"},
                                                        {"Authorization", "Bearer " + token.toUtf8()}};
        headers += extra;
        return http.request("GET", server.api_url() + path, {}, headers);
    }
    HttpResult post(const QString &path, const Json &body) {
        return http.api("POST", server.api_url() + path, token, body);
    }

    // The function-local static is made on the first call and then shared, so the servers started
    // later in the run reuse the same authority and keys instead of generating them again.
    static const test::TestCertificates &certificates_() {
        static const test::TestCertificates made = test::TestCertificates::generate();
        return made;
    }
    // The default initialiser runs before the constructor body, which already reads the
    // certificates to fill in the TLS options.
    const test::TestCertificates &certificates = certificates_();
    // Declared before the server on purpose of lifetime: members are destroyed in reverse order,
    // so the server is gone before its data folder is deleted.
    QTemporaryDir dir;
    Server::Options options;
    Server server;
    HttpClient http;
    QString token;
};

// Reads the theme out of a reaction's id, because the tests judge search results by theme and not
// by exact drawing.
QString theme_of(const Json &item) {
    // Reaction ids are "rx_<theme>_<skin letter><palette><motion>".
    const QString id = json_text(json_member(item, "id"));
    // Takes the fields from the second to the last but one. "rx_hug_b00" splits into "rx", "hug"
    // and "b00" and gives "hug"; a theme that itself held an underscore would come out whole.
    return id.section(QLatin1Char('_'), 1, -2);
}

} // namespace

// Compares two views of the same reactions: m_library, loaded straight from disk, says what is
// expected, and m_server says what comes over HTTP. Both are set up once and shared, so a test
// that changes server state has to put it back. Most tests are pairs, where the function ending in
// _data supplies the rows.
class TstServerReactions : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other tests and their _data functions, and skips them if a
    // check here fails. That is why later code may use m_library and m_server without checking
    // them.
    void initTestCase() {
        m_library = ReactionLibrary::load(QStringLiteral(LINTOR_REACTION_LIBRARY_DIR));
        QVERIFY2(!m_library.empty(), "the build did not draw the reaction library");
        // The shared server has a CDN and the default lifetime, so the links it hands out stay
        // valid for the length of the run.
        m_server = std::make_unique<ReactionServer>(true);
        QVERIFY(m_server->start());
        QVERIFY(!m_server->server.cdn_url().isEmpty());
    }

    // The library is big enough to page and rank, and is drawn, not copied.
    void library_shape() {
        // The counts are gathered in one pass and checked afterwards: drawings per skin, distinct
        // digests, and reactions per release.
        QMap<QString, int> per_skin;
        QSet<QString> files;
        QMap<QString, int> per_release;
        for (const ReactionEntry &entry : m_library.reactions()) {
            ++per_skin[entry.skin];
            // A set keeps equal digests only once, so comparing its size with the number of
            // reactions later shows whether two entries share the same file content.
            files.insert(entry.sha256);
            QVERIFY2(!entry.tags.isEmpty(), qPrintable(entry.id));
            // Belonging to a release is optional. Reactions without one are left out of the count
            // and do not fail the test.
            if (!entry.release_id.isEmpty())
                ++per_release[entry.release_id];
        }
        QVERIFY2(per_skin.value(QStringLiteral("brown")) >= 300,
                 qPrintable(QString::number(per_skin["brown"])));
        QVERIFY2(per_skin.value(QStringLiteral("white")) >= 300,
                 qPrintable(QString::number(per_skin["white"])));
        QVERIFY(per_skin.value(QStringLiteral("pair")) > 0);
        // Every sticker is its own drawing.
        QCOMPARE(files.size(), m_library.reactions().size());
        QVERIFY(m_library.releases().size() >= 2);
        // A release without reactions would give an empty feed, and picker() expects the newest
        // release to have some.
        for (const ReleaseEntry &release : m_library.releases())
            QVERIFY2(per_release.value(release.id) > 0, qPrintable(release.id));
        // These words must be tagged for both characters, since the picker and search tests below
        // ask for several of them under either skin.
        for (const char *word : {"晚安", "抱抱", "哈哈", "生气", "想你"}) {
            for (const char *skin : {"brown", "white"}) {
                const bool found = std::any_of(m_library.reactions().cbegin(), m_library.reactions().cend(),
                                               [&](const ReactionEntry &entry) {
                                                   return entry.skin == QLatin1String(skin) &&
                                                          entry.tags.contains(QString::fromUtf8(word));
                                               });
                QVERIFY2(found, word);
            }
        }
        // Eleven states for two skins make 22 keys such as "brown_idle". catalogue_contents()
        // counts on the same 22 as its lower bound for state assets.
        for (const char *state :
             {"idle", "typing", "happy", "eat", "sleep", "status_slacking", "status_working", "status_bored",
              "status_daydreaming", "status_busy", "status_missing"}) {
            for (const char *skin : {"brown", "white"}) {
                const QString key = QStringLiteral("%1_%2").arg(QLatin1String(skin), QLatin1String(state));
                QVERIFY2(std::any_of(m_library.states().cbegin(), m_library.states().cend(),
                                     [&](const StateEntry &entry) { return entry.state == key; }),
                         qPrintable(key));
            }
        }
    }

    void library_files_are_animated_webp() {
        int checked = 0;
        for (const ReactionEntry &entry : m_library.reactions()) {
            // A copy that is not const, because QBuffer works on a pointer to the array; it has to
            // outlive the buffer and the reader below.
            QByteArray bytes = m_library.bytes_of(entry);
            QCOMPARE(sha256_hex(bytes), entry.sha256);
            // The counter is raised after the test, so entries 0, 7, 14 and so on are decoded. The
            // digest check stands above this line because it must run for the skipped entries too.
            if (checked++ % 7 != 0)
                continue; // a sample decodes; every digest is checked
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer, "webp");
            QVERIFY2(reader.supportsAnimation(), qPrintable(entry.id));
            // One frame would be a still picture in an animated format, so the count has to be at
            // least two.
            QVERIFY2(reader.imageCount() > 1, qPrintable(entry.id));
            QVERIFY(!reader.read().isNull());
        }
    }

    // A library folder is outside input: only entries that check out completely are served.
    void library_skips_bad_entries() {
        // Builds a small library on disk in which one reaction is right and each other entry
        // breaks one rule, then checks that load() keeps just the right one and does not give up
        // on the whole folder.
        QTemporaryDir dir;
        const ReactionEntry &sample = m_library.reactions().first();
        const QByteArray bytes = m_library.bytes_of(sample);
        // The folder must exist before the files are opened, as QFile does not create parent
        // folders. It is also where the sample's own relative path points.
        QDir().mkpath(dir.filePath(QStringLiteral("webp/dedup_v1_webp")));
        QFile good(dir.filePath(sample.file));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write(bytes);
        good.close();
        // Has the length and alphabet of a real SHA-256 digest, so the entry is turned down for
        // its content and not for the shape of its name.
        const QString other_digest = QString(64, QLatin1Char('a'));
        QFile wrong(dir.filePath(QStringLiteral("webp/dedup_v1_webp/%1.webp").arg(other_digest)));
        QVERIFY(wrong.open(QIODevice::WriteOnly));
        wrong.write(bytes); // content that does not hash to its name
        wrong.close();
        // Builds an entry whose file path follows from its digest. The tags mix one string with a
        // number and an object, and the release is one the catalogue does not define, so even the
        // good entry carries parts that must be dropped.
        auto item = [&](const QString &id, const QString &skin, const QString &digest) {
            return Json{{"id", ustr(id)},
                        {"skin", ustr(skin)},
                        {"sha256", ustr(digest)},
                        {"file", ustr(QStringLiteral("webp/dedup_v1_webp/%1.webp").arg(digest))},
                        {"tags", Json::array({"晚安", 7, Json::object()})},
                        {"release_id", "nowhere"}};
        };
        // Each entry after the first has one fault: a repeated id, a slash in the id, an unknown
        // skin, content that does not match the digest, a file that is not there, and values that
        // are not objects at all.
        Json reactions =
            Json::array({item(QStringLiteral("ok_1"), QStringLiteral("brown"), sample.sha256),
                         item(QStringLiteral("ok_1"), QStringLiteral("white"), sample.sha256),
                         item(QStringLiteral("bad/id"), QStringLiteral("brown"), sample.sha256),
                         item(QStringLiteral("purple_1"), QStringLiteral("purple"), sample.sha256),
                         item(QStringLiteral("tampered"), QStringLiteral("brown"), other_digest),
                         item(QStringLiteral("missing"), QStringLiteral("brown"), QString(64, 'b')),
                         "not an object", Json(), 42});
        Json escape = item(QStringLiteral("escape"), QStringLiteral("brown"), sample.sha256);
        // The id, skin and digest of this entry are valid, which leaves the path climbing out of
        // the library folder as the only reason to refuse it.
        escape["file"] = "../../etc/passwd";
        reactions.push_back(escape);
        // The other sections are damaged as well: state_items is text instead of a list, the one
        // state names only a reaction that was not loaded, and the first release has a number for
        // its id. Only "r1" should remain.
        Json root = {
            {"reactions", reactions},
            {"state_items", "junk"},
            {"states", Json::array({Json{{"state", "brown_idle"}, {"ids", Json::array({"missing"})}}})},
            {"releases", Json::array({Json{{"id", 5}}, Json{{"id", "r1"}, {"title", "一期"}}})}};
        QFile catalogue(dir.filePath(QStringLiteral("library.json")));
        QVERIFY(catalogue.open(QIODevice::WriteOnly));
        catalogue.write(QByteArray::fromStdString(dump_json(root)));
        // Closing flushes the catalogue to disk; load() opens the file by itself and would
        // otherwise see it incomplete.
        catalogue.close();

        const ReactionLibrary library = ReactionLibrary::load(dir.path());
        QCOMPARE(library.reactions().size(), 1);
        const ReactionEntry &entry = library.reactions().first();
        QCOMPARE(entry.id, QStringLiteral("ok_1"));
        // "ok_1" was listed twice, first as brown and then as white. Brown surviving shows that
        // the first entry with an id wins.
        QCOMPARE(entry.skin, QStringLiteral("brown"));
        QCOMPARE(entry.tags, QStringList{QStringLiteral("晚安")});
        QVERIFY(entry.release_id.isEmpty()); // its release does not exist
        // A state is dropped when none of its ids refers to a loaded entry.
        QVERIFY(library.states().isEmpty());
        QCOMPARE(library.releases().size(), 1);

        QString warning;
        // A folder that does not exist is no fatal error: load() returns an empty library and
        // explains itself through the optional warning argument.
        QVERIFY(ReactionLibrary::load(dir.filePath(QStringLiteral("nowhere")), &warning).empty());
        QVERIFY(!warning.isEmpty());
    }

    // The rows set out when a tag counts as said. A single Chinese character must stand alone,
    // repeated, or beside particles and punctuation; longer Chinese words may sit inside a
    // sentence; Latin words must be whole.
    void ranker_words_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("found");
        // Here the character is the first half of a different word, 累计, and must not be read as
        // "tired". reaction_search_data() asks the same thing of the whole server.
        QTest::newRow("one character inside a word") << "累计到账100元"
                                                     << "累" << false;
        QTest::newRow("one character alone") << "累"
                                             << "累" << true;
        QTest::newRow("with a particle") << "太累了"
                                         << "累" << true;
        QTest::newRow("with punctuation") << "累！！"
                                          << "累" << true;
        QTest::newRow("a run of it") << "哼哼"
                                     << "哼" << true;
        QTest::newRow("before another word") << "哼唱一首"
                                             << "哼" << false;
        QTest::newRow("latin inside a word") << "book a table"
                                             << "ok" << false;
        QTest::newRow("latin alone") << "OK!"
                                     << "ok" << true;
        QTest::newRow("longer chinese word inside") << "宝宝晚安啦"
                                                    << "晚安" << true;
        // The blank between the two characters is dropped before matching, so the word is found
        // although the text never holds it in one piece.
        QTest::newRow("spaces ignored") << "晚 安"
                                        << "晚安" << true;
    }
    // Ranks against a single made-up entry whose only tag is the word in question, so the outcome
    // depends on the matching rule and not on what the library contains.
    void ranker_words() {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QFETCH(bool, found);
        ReactionEntry entry;
        entry.id = QStringLiteral("x");
        entry.skin = QStringLiteral("brown");
        entry.tags = {word};
        const QList<ReactionEntry> entries{entry};
        const ReactionRanker ranker(entries);
        // The keywords are held in normalised form, so the expected word goes through the same
        // function before the two are compared.
        QCOMPARE(ranker.keywords(text).contains(ReactionRanker::normalize(word)), found);
    }

    // Each row is one request that must be turned down. The statuses keep apart a missing session
    // (401), a wrong method (405), a malformed value (400) and a well-formed name that matches
    // nothing (404).
    void refusals_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("signed_in");
        QTest::addColumn<int>("status");
        const QStringList paths = {"/api/meme/catalog-version",
                                   "/api/meme/memes",
                                   "/api/meme/state-index",
                                   "/api/meme/reaction-manifest",
                                   "/api/meme/reaction-picker?q=x&skin=brown",
                                   "/api/meme/search?q=x",
                                   "/api/meme/reaction-download/rx_hug_b00",
                                   "/api/meme/assets/st_brown_happy_0",
                                   "/api/meme/reaction-assets/rx_hug_b00"};
        // These paths are otherwise valid requests, so a 401 shows that the session is checked
        // before the endpoint answers.
        for (const QString &path : paths)
            QTest::addRow("no session %s", qPrintable(path)) << QByteArray("GET") << path << false << 401;
        QTest::newRow("no session parse")
            << QByteArray("POST") << "/api/meme/reaction-search/parse" << false << 401;
        QTest::newRow("no session search")
            << QByteArray("POST") << "/api/meme/reaction-search" << false << 401;
        QTest::newRow("post to a get path") << QByteArray("POST") << "/api/meme/memes" << true << 405;
        QTest::newRow("get to a post path")
            << QByteArray("GET") << "/api/meme/reaction-search" << true << 405;
        QTest::newRow("unknown path") << QByteArray("GET") << "/api/meme/nothing" << true << 404;
        QTest::newRow("junk skin") << QByteArray("GET") << "/api/meme/reaction-picker?q=a&skin=purple" << true
                                   << 400;
        QTest::newRow("negative limit")
            << QByteArray("GET") << "/api/meme/reaction-picker?q=a&limit=-1" << true << 400;
        QTest::newRow("letters as offset")
            << QByteArray("GET") << "/api/meme/reaction-picker?q=a&offset=ten" << true << 400;
        QTest::newRow("fraction as limit")
            << QByteArray("GET") << "/api/meme/reaction-picker?limit=1.5" << true << 400;
        QTest::newRow("junk mode") << QByteArray("GET") << "/api/meme/search?q=a&mode=magic" << true << 400;
        // The encoded slash reaches the server as part of the id. An id with forbidden characters
        // gives 400, while the next row's well-formed but unknown id gives 404.
        QTest::newRow("grant of a bad id")
            << QByteArray("GET") << "/api/meme/reaction-download/..%2Fx" << true << 400;
        QTest::newRow("grant of an unknown id")
            << QByteArray("GET") << "/api/meme/reaction-download/nope" << true << 404;
        QTest::newRow("unknown state asset") << QByteArray("GET") << "/api/meme/assets/nope" << true << 404;
        // States and reactions are separate collections. This id exists as a reaction, yet the
        // state asset endpoint must not serve it.
        QTest::newRow("a reaction is no state asset")
            << QByteArray("GET") << "/api/meme/assets/rx_hug_b00" << true << 404;
        QTest::newRow("unknown reaction asset")
            << QByteArray("GET") << "/api/meme/reaction-assets/nope" << true << 404;
    }
    void refusals() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, signed_in);
        QFETCH(int, status);
        // Rows without a session still send a token, one the server never issued, so they cover an
        // unknown session and not just an absent header. POST rows carry an empty object, and GET
        // rows have no body.
        const HttpResult result =
            m_server->http.api(method, m_server->server.api_url() + path,
                               signed_in ? m_server->token : QStringLiteral("stale-token"),
                               method == "POST" ? std::optional<Json>(Json::object()) : std::nullopt);
        QCOMPARE(result.status, status);
        // Whatever the status, a refusal must be JSON with a readable "detail".
        QVERIFY(!json_text(json_member(result.json(), "detail")).isEmpty());
    }

    void catalogue_entity_tags_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("memes") << "/api/meme/memes";
        QTest::newRow("state index") << "/api/meme/state-index";
        QTest::newRow("manifest") << "/api/meme/reaction-manifest";
    }
    // Asks three times: without a tag, with the tag just received, and with a foreign one. Only
    // the matching tag may save the transfer.
    void catalogue_entity_tags() {
        QFETCH(QString, path);
        const HttpResult first = m_server->get(path);
        QCOMPARE(first.status, 200);
        const QByteArray tag = first.header("ETag");
        // An entity tag is a quoted string in HTTP. The length check makes sure there is real
        // content between the quotes and not just an empty pair.
        QVERIFY(tag.startsWith('"') && tag.size() > 10);
        const HttpResult again = m_server->get(path, {{"If-None-Match", tag}});
        QCOMPARE(again.status, 304);
        QVERIFY(again.body.isEmpty());
        QCOMPARE(again.header("ETag"), tag);
        // A tag that does not match must bring the full answer again, byte for byte the same as
        // the first, which also shows that the catalogue is written out in a stable order.
        const HttpResult other = m_server->get(path, {{"If-None-Match", "\"something-else\""}});
        QCOMPARE(other.status, 200);
        QCOMPARE(other.body, first.body);
    }

    void catalogue_contents() {
        const Json version = m_server->get(QStringLiteral("/api/meme/catalog-version")).json();
        QVERIFY(!json_text(json_member(version, "library")).isEmpty());
        QVERIFY(!json_text(json_member(version, "reactions")).isEmpty());
        // Asked twice with nothing changed in between, the version must be the same; a value that
        // moved by itself would be useless for telling whether the catalogue changed.
        QCOMPARE_JSON(m_server->get(QStringLiteral("/api/meme/catalog-version")).json(), version);

        const Json reactions = m_server->get(QStringLiteral("/api/meme/memes")).json();
        QSet<QString> reaction_ids;
        for (const Json &item : json_member(reactions, "items"))
            reaction_ids.insert(json_text(json_member(item, "id")));
        // Despite the variable's name, this endpoint lists the state animations and not the
        // reactions. Since a set drops repeats, equal sizes also prove that the ids are distinct.
        QCOMPARE(reaction_ids.size(), m_library.state_items().size());

        const Json index = m_server->get(QStringLiteral("/api/meme/state-index")).json();
        int assets = 0;
        // Follows each state to its items, then fetches the bytes of every item, so an id in the
        // index that leads nowhere or to other content is caught. An item used by two states is
        // fetched and counted twice.
        for (const Json &state : json_member(index, "states")) {
            for (const Json &item : json_member(state, "items")) {
                const QString id = json_text(json_member(item, "id"));
                QVERIFY(reaction_ids.contains(id));
                const HttpResult bytes = m_server->get(QStringLiteral("/api/meme/assets/") + id);
                QCOMPARE(bytes.status, 200);
                QCOMPARE(bytes.header("Content-Type"), QByteArray("image/webp"));
                QCOMPARE(sha256_hex(bytes.body), json_text(json_member(item, "sha256")));
                ++assets;
            }
        }
        // Two skins with eleven required states each need at least one item apiece, which makes
        // 22.
        QVERIFY(assets >= 22);

        const Json manifest = m_server->get(QStringLiteral("/api/meme/reaction-manifest")).json();
        // The manifest holds the whole reaction collection in one answer and is not cut into pages
        // as the picker is.
        QCOMPARE(json_member(manifest, "items").size(), size_t(m_library.reactions().size()));
        const Json &first = json_member(manifest, "items")[0];
        for (const char *key : {"id", "sha256", "skin", "file_path", "match_weight", "duration_ms",
                                "download_url", "cos_fallback_url"})
            QVERIFY2(first.contains(key), key);
        // The same bytes are also available from the API server itself, under the session and
        // without a signed CDN address.
        const HttpResult raw =
            m_server->get(QStringLiteral("/api/meme/reaction-assets/") + json_text(json_member(first, "id")));
        QCOMPARE(raw.status, 200);
        QCOMPARE(sha256_hex(raw.body), json_text(json_member(first, "sha256")));
    }

    // The rows cover how the query text is decoded, how skins filter, where limit and offset are
    // clamped, and how feeds differ from searches.
    void picker_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("items");     // exact count, or -1 for "some"
        QTest::addColumn<QString>("skins"); // allowed skins, comma-separated
        QTest::addColumn<QString>("theme"); // theme of the first item, empty: any
        QTest::addColumn<bool>("feed");
        // Without strict_skin the reactions showing both characters ("pair") may appear beside the
        // asked skin. The strict rows below allow the one skin only.
        QTest::newRow("search") << "q=抱抱&skin=brown&limit=8" << 8 << "brown,pair"
                                << "" << false;
        QTest::newRow("search strict") << "q=抱抱&skin=white&limit=8&strict_skin=1" << 8 << "white"
                                       << "hug" << false;
        QTest::newRow("good night first") << "q=晚安&skin=brown&limit=4" << 4 << "brown,pair"
                                          << "" << false;
        // A query can be the beginning of a word still being typed: one character of 抱抱 must
        // already fill a page of eight.
        QTest::newRow("partial typing") << "q=抱&skin=white&limit=8" << 8 << "white,pair"
                                        << "" << false;
        QTest::newRow("avatar default query") << "q=可爱&skin=white&limit=8&strict_skin=1" << 8 << "white"
                                              << "" << false;
        // In a query string a plus stands for a blank. "Good+Night" becomes "Good Night", and with
        // case and blanks ignored it finds the theme "goodnight".
        QTest::newRow("plus is a blank") << "q=Good+Night&skin=brown&limit=2" << 2 << "brown,pair"
                                         << "goodnight" << false;
        // The encoded form is a real plus sign, so the text searched for is "good+night", which
        // matches no tag.
        QTest::newRow("encoded plus is a plus") << "q=good%2Bnight&skin=brown&limit=2" << 0 << ""
                                                << "" << false;
        QTest::newRow("nothing found") << "q=量子力学&skin=brown&limit=8" << 0 << ""
                                       << "" << false;
        // The offset has twenty digits and does not fit in 64 bits. It must still be taken as a
        // number past the end and give an empty page, unlike the letters in refusals_data(), which
        // give 400.
        QTest::newRow("huge offset") << "q=抱抱&skin=brown&limit=8&offset=99999999999999999999" << 0 << ""
                                     << "" << false;
        // An empty query matches everything, and the limit of 100000 is lowered to the page
        // maximum of 60.
        QTest::newRow("huge limit capped") << "q=&skin=brown&limit=100000" << 60 << "brown,pair"
                                           << "" << false;
        // Zero is raised to one, whereas a negative limit is refused with 400 in refusals_data().
        QTest::newRow("zero limit is one") << "q=哈哈&skin=brown&limit=0" << 1 << "brown,pair"
                                           << "laugh" << false;
        QTest::newRow("long query") << QStringLiteral("q=%1&skin=brown").arg(QString(5000, QChar(0x6674)))
                                    << 0 << ""
                                    << "" << false;
        QTest::newRow("new feed") << "q=&skin=brown&limit=8&feed=new" << -1 << "brown,pair"
                                  << "" << true;
        // An unknown feed is an empty answer and not an error, but the body still has the "title"
        // and "release_id" fields that mark a feed.
        QTest::newRow("unknown feed") << "q=&skin=brown&limit=8&feed=nope" << 0 << ""
                                      << "" << true;
        // Returns the feed's title, release and total without items. Because the query contains
        // "feed=new", picker() also checks that the total stays above zero.
        QTest::newRow("metadata only") << "q=&skin=brown&feed=new&metadata=1" << 0 << ""
                                       << "" << true;
    }
    void picker() {
        QFETCH(QString, query);
        QFETCH(int, items);
        QFETCH(QString, skins);
        QFETCH(QString, theme);
        QFETCH(bool, feed);
        const HttpResult result = m_server->get(QStringLiteral("/api/meme/reaction-picker?") + query);
        QCOMPARE(result.status, 200);
        const Json body = result.json();
        const Json &list = json_member(body, "items");
        QVERIFY(list.is_array());
        if (items >= 0)
            QCOMPARE(int(list.size()), items);
        else
            QVERIFY(!list.empty());
        QVERIFY(json_member(body, "total").is_number_integer());
        // The total counts all matches and not just this page, so it can exceed the list but never
        // fall below it.
        QVERIFY(json_member(body, "total").get<qint64>() >= qint64(list.size()));
        // Rows that expect no items have no skins. Skipping empty parts then gives an empty list,
        // which would reject any item that turned up after all.
        const QStringList allowed = skins.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const Json &item : list) {
            QVERIFY2(allowed.contains(json_text(json_member(item, "skin"))),
                     qPrintable(dump_json_qstring(item)));
            QVERIFY(!item.contains("download_url")); // no grants asked
        }
        // Indexing the first item is possible because each row that names a theme also expects at
        // least one item.
        if (!theme.isEmpty())
            QCOMPARE(theme_of(list[0]), theme);
        // Both fields must be present for a feed and absent for a plain search, so the comparison
        // works in both directions.
        QCOMPARE(body.contains("title"), feed);
        QCOMPARE(body.contains("release_id"), feed);
        if (feed && query.contains(QLatin1String("feed=new"))) {
            // What counts as newest is decided by the library, so the test keeps working when
            // releases are added.
            QCOMPARE(json_text(json_member(body, "release_id")), m_library.newest_release()->id);
            QCOMPARE(json_text(json_member(body, "title")), m_library.newest_release()->title);
            QVERIFY(json_member(body, "total").get<qint64>() > 0);
            for (const Json &item : list)
                QCOMPARE(json_text(json_member(item, "release_id")), m_library.newest_release()->id);
        }
    }

    // Pages follow each other without gaps or repeats, and the strict skin means one character.
    void picker_pages() {
        QSet<QString> seen;
        qint64 total = -1;
        // Walks pages of eight until the total is reached. With a total of 20 it asks for offsets
        // 0, 8 and 16 and stops, as 16 + 8 is past the end. The bound of 400 only keeps a wrong
        // total from looping on.
        for (int offset = 0; offset < 400; offset += 8) {
            const Json body =
                m_server
                    ->get(QStringLiteral("/api/meme/reaction-picker?q=%1&skin=brown&limit=8&offset=%2"
                                         "&strict_skin=1")
                              .arg(QStringLiteral("晚安"))
                              .arg(offset))
                    .json();
            total = json_member(body, "total").get<qint64>();
            for (const Json &item : json_member(body, "items")) {
                QVERIFY(!seen.contains(json_text(json_member(item, "id"))));
                seen.insert(json_text(json_member(item, "id")));
                QCOMPARE_JSON(json_member(item, "characters"), Json::array({"布布"}));
            }
            if (offset + 8 >= total)
                break;
        }
        QVERIFY(total > 8);
        // Ids already seen fail above, so reaching exactly the total means that no reaction was
        // left out between two pages.
        QCOMPARE(qint64(seen.size()), total);
    }

    // With download_grants=1 each item carries a signed address. The test checks its parts and
    // then fetches it, to be sure that the signature really opens that file.
    void picker_grants_point_at_the_cdn() {
        const Json body =
            m_server
                ->get(QStringLiteral("/api/meme/reaction-picker?q=%1&skin=white&limit=3&download_grants=1")
                          .arg(QStringLiteral("想你")))
                .json();
        QCOMPARE(json_member(body, "items").size(), size_t(3));
        for (const Json &item : json_member(body, "items")) {
            const QUrl url(json_text(json_member(item, "download_url")));
            QCOMPARE(url.scheme(), QStringLiteral("https"));
            QCOMPARE(QStringLiteral("https://%1:%2").arg(url.host()).arg(url.port()),
                     m_server->server.cdn_url());
            QVERIFY(url.path().startsWith(QLatin1String("/webp/dedup_v1_webp/")));
            QVERIFY(url.query().startsWith(QLatin1String("sign=")));
            // No session header is sent here. The signature in the address is all the CDN needs,
            // and the digest shows that it served the file the item describes.
            const HttpResult file = m_server->http.request("GET", url.toString());
            QCOMPARE(file.status, 200);
            QCOMPARE(sha256_hex(file.body), json_text(json_member(item, "sha256")));
        }
    }

    // Everyday messages and the theme that should come first. The last three rows are near misses,
    // where a tag's characters occur inside other words or nothing fits, and these must give no
    // reaction.
    void reaction_search_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("theme"); // of the first result; empty: no result at all
        QTest::newRow("good night") << "晚安"
                                    << "布布"
                                    << "goodnight";
        QTest::newRow("hug me") << "抱抱我嘛"
                                << "一二"
                                << "hug";
        QTest::newRow("laughing") << "哈哈哈哈哈"
                                  << "布布"
                                  << "laugh";
        QTest::newRow("angry") << "气死我了！"
                               << "一二"
                               << "angry";
        QTest::newRow("missing you") << "好想你呀"
                                     << "布布"
                                     << "missyou";
        QTest::newRow("tired") << "今天太累了"
                               << "一二"
                               << "tired";
        QTest::newRow("praise") << "夸夸你，真棒"
                                << "布布"
                                << "praise";
        QTest::newRow("hungry") << "我饿了"
                                << "一二"
                                << "hungry";
        QTest::newRow("sobbing") << "呜呜呜"
                                 << "布布"
                                 << "wronged";
        QTest::newRow("birthday") << "生日快乐！"
                                  << "一二"
                                  << "birthday";
        QTest::newRow("humph") << "哼哼"
                               << "布布"
                               << "angry";
        QTest::newRow("latin word alone") << "ok"
                                          << "一二"
                                          << "okay";
        QTest::newRow("money is not tiredness") << "累计到账100元"
                                                << "布布"
                                                << "";
        QTest::newRow("nothing to react to") << "明天几点的火车"
                                             << "一二"
                                             << "";
        QTest::newRow("latin inside a word") << "I booked it"
                                             << "布布"
                                             << "";
    }
    // Runs the two steps in the order a client would: parse turns the message into a query, and
    // search turns that query into reactions.
    void reaction_search() {
        QFETCH(QString, message);
        QFETCH(QString, sender);
        QFETCH(QString, theme);
        const QString partner =
            sender == QStringLiteral("布布") ? QStringLiteral("一二") : QStringLiteral("布布");
        // The earlier "晚安" is the same for each row. As the expected themes differ, and some rows
        // expect nothing, it also shows that the history does not override the current message.
        const Json request = {
            {"trace_id", "t0123456789abcdef"},
            {"message_id", "m0123456789abcdef"},
            {"conversation_id", 1},
            {"message", ustr(message)},
            {"sender", ustr(sender)},
            {"partner", ustr(partner)},
            {"recent_messages", Json::array({Json{{"role", "布布"}, {"content", "晚安"}}})}};
        const HttpResult parsed = m_server->post(QStringLiteral("/api/meme/reaction-search/parse"), request);
        QCOMPARE(parsed.status, 200);
        const Json answer = parsed.json();
        QCOMPARE(json_text(json_member(answer, "trace_id")), QStringLiteral("t0123456789abcdef"));
        QVERIFY(json_member(answer, "query").is_object());

        // The query is handed back just as parse returned it, so the two endpoints must agree on
        // its format.
        const Json search = {
            {"query", json_member(answer, "query")}, {"limit", 3}, {"trace_id", "t0123456789abcdef"}};
        const HttpResult found = m_server->post(QStringLiteral("/api/meme/reaction-search"), search);
        QCOMPARE(found.status, 200);
        const Json found_body = found.json();
        const Json &results = json_member(found_body, "results");
        QVERIFY(results.is_array());
        if (theme.isEmpty()) {
            QCOMPARE(results.size(), size_t(0));
            return;
        }
        // Up to 3 in all: the sender's character (and the pair) first, then the partner's.
        QVERIFY(!results.empty() && results.size() <= 3);
        QCOMPARE(theme_of(results[0]), theme);
        const QString skin =
            sender == QStringLiteral("布布") ? QStringLiteral("brown") : QStringLiteral("white");
        const QString other =
            skin == QLatin1String("brown") ? QStringLiteral("white") : QStringLiteral("brown");
        int own = 0;
        bool partner_part = false;
        // Checks the order with a switch that flips at the first item of the partner's skin and
        // stays on. Brown, pair, white passes for a brown sender; brown, white, brown fails at the
        // third item. Pairs are accepted in either part.
        for (const Json &item : results) {
            const QString item_skin = json_text(json_member(item, "skin"));
            partner_part = partner_part || item_skin == other;
            QVERIFY2(partner_part ? item_skin != skin
                                  : item_skin == skin || item_skin == QLatin1String("pair"),
                     qPrintable(dump_json_qstring(results)));
            own += partner_part ? 0 : 1;
            QVERIFY(json_text(json_member(item, "sha256")).size() == 64);
            QVERIFY(json_member(item, "duration_ms").is_number_integer());
        }
        // At least one result has to come before the partner's part, so the sender's side always
        // leads the answer.
        QVERIFY(own >= 1 && own <= 3);
        // Deterministic: the same question gives the same answer.
        QCOMPARE(m_server->post(QStringLiteral("/api/meme/reaction-search"), search).body, found.body);
    }

    // However many reactions fit, the answer holds at most the asked number (within 1 to 10, 3
    // when not asked), the best ones first: each answer begins the longer answers.
    void reaction_search_honours_the_limit_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("limit"); // as JSON; empty: not sent
        QTest::addColumn<int>("most");
        // Pairs the limit as sent with the largest answer it allows: 0 and -4 are raised to 1,
        // 1000 is lowered to 10, and an absent limit means 3.
        const struct {
            const char *limit;
            int most;
        } limits[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"", 3}, {"0", 1}, {"-4", 1}, {"1000", 10}};
        for (const char *message : {"晚安", "哈哈哈哈哈", "抱抱我嘛"}) {
            for (const char *sender : {"布布", "一二"}) {
                // Three messages, two senders and seven limits make 42 rows. Each row needs its
                // own name, so the empty limit is shown as "absent".
                for (const auto &[limit, most] : limits)
                    QTest::addRow("%s from %s, limit %s", message, sender, *limit ? limit : "absent")
                        << QString::fromUtf8(message) << QString::fromUtf8(sender)
                        << QString::fromLatin1(limit) << most;
            }
        }
    }
    void reaction_search_honours_the_limit() {
        QFETCH(QString, message);
        QFETCH(QString, sender);
        QFETCH(QString, limit);
        QFETCH(int, most);
        const QString partner =
            sender == QStringLiteral("布布") ? QStringLiteral("一二") : QStringLiteral("布布");
        const HttpResult parsed = m_server->post(
            QStringLiteral("/api/meme/reaction-search/parse"),
            Json{{"message", ustr(message)}, {"sender", ustr(sender)}, {"partner", ustr(partner)}});
        QCOMPARE(parsed.status, 200);
        const Json query = json_member(parsed.json(), "query");
        // Searches with the one parsed query, so the limit is all that varies. A null argument
        // leaves the field out entirely, and an answer other than 200 comes back as null, which
        // has size zero and fails the checks below.
        const auto search = [&](const Json &asked) {
            Json body{{"query", query}};
            if (!asked.is_null())
                body["limit"] = asked;
            const HttpResult found = m_server->post(QStringLiteral("/api/meme/reaction-search"), body);
            return found.status == 200 ? json_member(found.json(), "results") : Json();
        };
        // The longest answer allowed serves as the reference for the shorter ones.
        const Json longest = search(Json(10));
        QVERIFY(longest.size() >= 3); // enough of them to see a limit at work
        const Json results = search(limit.isEmpty() ? Json() : *parse_json(limit));
        // The limit is an upper bound only. If just six reactions fit, a limit of 1000 gives six
        // and a limit of 2 gives two.
        QCOMPARE(int(results.size()), std::min(most, int(longest.size())));
        // Comparing position by position shows that a smaller limit cuts the same ranking short
        // and does not choose other reactions.
        for (size_t i = 0; i < results.size(); ++i)
            QCOMPARE(json_text(json_member(results[i], "id")), json_text(json_member(longest[i], "id")));
    }

    void reaction_search_refusals_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QString parse = QStringLiteral("/api/meme/reaction-search/parse");
        const QString search = QStringLiteral("/api/meme/reaction-search");
        QTest::newRow("parse without body") << parse << QByteArray() << 400;
        QTest::newRow("parse of a list") << parse << QByteArray("[1,2]") << 400;
        QTest::newRow("parse without message") << parse << QByteArray("{\"sender\":\"布布\"}") << 400;
        QTest::newRow("parse of a number") << parse << QByteArray("{\"message\": 5}") << 400;
        QTest::newRow("parse of blanks") << parse << QByteArray("{\"message\": \"   \"}") << 400;
        // Only the message is essential. Roles, history and trace id of the wrong type or form are
        // passed over, and the request still succeeds.
        QTest::newRow("parse of junk roles")
            << parse
            << QByteArray("{\"message\":\"晚安\",\"sender\":[1],\"partner\":{},"
                          "\"recent_messages\":\"x\",\"trace_id\":\"../../\"}")
            << 200;
        QTest::newRow("search without query") << search << QByteArray("{\"limit\": 3}") << 400;
        QTest::newRow("search of a text query") << search << QByteArray("{\"query\": \"晚安\"}") << 400;
        QTest::newRow("search with a junk limit")
            << search << QByteArray("{\"query\": {}, \"limit\": \"x\"}") << 400;
        // Unusable keywords and a numeric skin are ignored beside the one good keyword, and the
        // limit of 99 is held to the maximum of ten.
        QTest::newRow("search with junk keywords")
            << search
            << QByteArray("{\"query\": {\"keywords\": [1, null, {}, \"晚安\"], \"skin\": 7}, \"limit\": 99}")
            << 200;
        // An object without usable content is still a valid question with an answer; only a query
        // that is missing or not an object is refused.
        QTest::newRow("search with nothing usable")
            << search << QByteArray("{\"query\": {\"text\": 12}}") << 200;
    }
    void reaction_search_refusals() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Uses the raw request instead of post(), which takes parsed JSON and so could not send an
        // empty body.
        const HttpResult result = m_server->http.request(
            "POST", m_server->server.api_url() + path, body,
            {{"Authorization", "Bearer " + m_server->token.toUtf8()}, {"Content-Type", "application/json"}});
        QCOMPARE(result.status, status);
        QVERIFY(result.json().is_object());
        if (status == 200 && path.endsWith(QLatin1String("reaction-search")))
            QVERIFY(json_member(result.json(), "results").size() <= 10);
    }

    // This search covers the state animations and not the reactions, so its results are looked up
    // among the ids of state_items().
    void keyword_search_finds_catalogue_items() {
        QSet<QString> reaction_ids;
        for (const ReactionEntry &entry : m_library.state_items())
            reaction_ids.insert(entry.id);
        // All three modes have to answer and keep to the asked skin.
        for (const char *mode : {"keyword", "semantic", "hybrid"}) {
            const Json body = m_server
                                  ->get(QStringLiteral("/api/meme/search?q=%1&limit=60&mode=%2&skin=brown")
                                            .arg(QStringLiteral("上班"), QLatin1String(mode)))
                                  .json();
            const Json &results = json_member(body, "results");
            QVERIFY2(!results.empty(), mode);
            for (const Json &result : results) {
                QVERIFY(reaction_ids.contains(json_text(json_member(result, "client_meme_id"))));
                QCOMPARE(json_text(json_member(result, "skin")), QStringLiteral("brown"));
            }
        }
        // Unlike the picker, where an empty query matches everything, an empty search here finds
        // nothing.
        QCOMPARE(json_member(m_server->get(QStringLiteral("/api/meme/search?q=")).json(), "results").size(),
                 size_t(0));
    }

    // Follows one reaction from its grant to the file, then alters the signed address in several
    // ways to see that each change is refused.
    void grant_and_cdn() {
        const HttpResult grant = m_server->get(QStringLiteral("/api/meme/reaction-download/rx_hug_w10"));
        QCOMPARE(grant.status, 200);
        const Json item = grant.json();
        QCOMPARE(json_text(json_member(item, "id")), QStringLiteral("rx_hug_w10"));
        const QString url = json_text(json_member(item, "download_url"));
        QVERIFY(url.startsWith(m_server->server.cdn_url() + QStringLiteral("/webp/dedup_v1_webp/")));
        HttpClient &http = m_server->http;
        const HttpResult file = http.request("GET", url);
        QCOMPARE(file.status, 200);
        QCOMPARE(file.header("Content-Type"), QByteArray("image/webp"));
        QCOMPARE(sha256_hex(file.body), json_text(json_member(item, "sha256")));

        const QUrl parsed(url);
        const QString base = m_server->server.cdn_url() + parsed.path();
        QString forged = parsed.query();
        // Position 5 is the first character after "sign=". Choosing '1' when it is '0', and '0'
        // otherwise, guarantees a different signature of the same length.
        forged[5] = forged[5] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        struct Case {
            QString url;
            int status;
        };
        // The 403 cases show that the signature covers both the path and the exact query. The 404
        // cases show that the CDN port serves neither the API nor anything outside the library's
        // files.
        const QList<Case> cases = {
            {base, 403},                             // no signature
            {base + QLatin1Char('?') + forged, 403}, // wrong signature
            {url + QStringLiteral("&extra=1"), 403}, // more than was signed
            {m_server->server.cdn_url() + QStringLiteral("/webp/dedup_v1_webp/") + QString(64, 'c') +
                 QStringLiteral(".webp?") + parsed.query(),
             403}, // another file, this signature
            {m_server->server.cdn_url() + QStringLiteral("/api/meme/memes"), 404},
            {m_server->server.cdn_url() + QStringLiteral("/webp/dedup_v1_webp/..%2F..%2Fserver.db"), 404},
        };
        for (const Case &entry : cases)
            QCOMPARE(http.request("GET", entry.url).status, entry.status);
        // The CDN speaks TLS only.
        const QString plain =
            QString(m_server->server.cdn_url()).replace(QLatin1String("https:"), QLatin1String("http:"));
        // The same host, port, path and signature over plain HTTP. How the attempt fails is left
        // open, as long as it does not deliver the file.
        QVERIFY(http.request("GET", plain + parsed.path() + QLatin1Char('?') + parsed.query()).status != 200);
    }

    void expired_signature_answers_403() {
        // Needs its own server because the lifetime is set at start. With zero seconds a link has
        // run out by the time it is fetched.
        ReactionServer expired(true, 0);
        QVERIFY(expired.start());
        const QString url = json_text(json_member(
            expired.get(QStringLiteral("/api/meme/reaction-download/rx_hug_b00")).json(), "download_url"));
        // The link is still signed in the normal way, so the 403 below comes from its age, as the
        // "detail" text confirms, and not from a missing signature.
        QVERIFY(QUrl(url).query().startsWith(QLatin1String("sign=")));
        const HttpResult answer = expired.http.request("GET", url);
        QCOMPARE(answer.status, 403);
        QCOMPARE(json_text(json_member(answer.json(), "detail")), QStringLiteral("链接已过期"));
    }

    // Without a CDN nothing names one: every address is empty, and the version says so.
    void without_cdn() {
        ReactionServer plain(false);
        QVERIFY(plain.start());
        QVERIFY(plain.server.cdn_url().isEmpty());
        QCOMPARE(plain.server.cdn_port(), quint16(0));
        const Json manifest = plain.get(QStringLiteral("/api/meme/reaction-manifest")).json();
        QVERIFY(!json_member(manifest, "items").empty());
        for (const Json &item : json_member(manifest, "items"))
            QCOMPARE(json_text(json_member(item, "download_url")), QString());
        // A grant for a known reaction can still be asked for; the only address it could name is
        // empty.
        QCOMPARE(
            json_text(json_member(plain.get(QStringLiteral("/api/meme/reaction-download/rx_hug_b00")).json(),
                                  "download_url")),
            QString());
        // Both servers offer the same drawings, yet the reaction versions must differ, because the
        // addresses in the manifest do.
        QVERIFY(json_member(plain.get(QStringLiteral("/api/meme/catalog-version")).json(), "reactions") !=
                json_member(m_server->get(QStringLiteral("/api/meme/catalog-version")).json(), "reactions"));
    }

    // Random junk in every picker parameter gives an answer, never a failure of the server.
    // A reaction of the library becomes an avatar as a square PNG of the presets' size; every
    // other choice is refused with a reason and leaves the avatar as it was.
    void reaction_avatars_are_checked_data() {
        QTest::addColumn<Json>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        const QString malformed = QStringLiteral("表情编号无效");
        const QString unknown = QStringLiteral("这个表情不存在，换一个试试");
        QTest::newRow("unknown id") << Json{{"meme_id", "rx_nothing_here"}} << 404 << unknown;
        // A whole number that is not negative passes as a well-formed id and is looked up, hence
        // 404. The negative number and the fraction below fail the format check and get 400.
        QTest::newRow("unknown number") << Json{{"meme_id", 123}} << 404 << unknown;
        QTest::newRow("a state animation, not a reaction")
            << Json{{"meme_id", ustr(m_library.state_items().first().id)}} << 404 << unknown;
        QTest::newRow("path") << Json{{"meme_id", "../library.json"}} << 400 << malformed;
        QTest::newRow("empty") << Json{{"meme_id", ""}} << 400 << malformed;
        QTest::newRow("negative") << Json{{"meme_id", -4}} << 400 << malformed;
        QTest::newRow("fraction") << Json{{"meme_id", 1.5}} << 400 << malformed;
        QTest::newRow("object") << Json{{"meme_id", Json{{"id", "rx"}}}} << 400 << malformed;
        QTest::newRow("too long") << Json{{"meme_id", std::string(65, 'a')}} << 400 << malformed;
        // The account was created with the role "brown", so a preset of the other role is refused
        // for that reason and not as unknown.
        QTest::newRow("another role's preset")
            << Json{{"avatar_id", "white_bow"}} << 400
            << QStringLiteral("这个头像属于另一个角色，请选择自己角色的头像");
        QTest::newRow("both kinds at once")
            << Json{{"avatar_id", "brown_bow"}, {"meme_id", ustr(first_reaction("brown"))}} << 400
            << QStringLiteral("请只选择一个头像");
        // The only row that changes the avatar. The test deletes it again at the end so that the
        // account is left without one.
        QTest::newRow("a reaction of the library")
            << Json{{"meme_id", ustr(first_reaction("brown"))}} << 200 << QString();
    }
    void reaction_avatars_are_checked() {
        QFETCH(Json, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        const QString me = m_server->server.api_url() + QStringLiteral("/api/me");
        // Read before the request, so that a refused change can be shown to have left the avatar
        // alone.
        const Json before = m_server->http.api("GET", me, m_server->token).json()["own_avatar"];
        const HttpResult result =
            m_server->http.api("PUT", me + QStringLiteral("/avatar"), m_server->token, body);
        QCOMPARE(result.status, status);
        const Json after = m_server->http.api("GET", me, m_server->token).json()["own_avatar"];
        if (status != 200) {
            QCOMPARE(json_text(json_member(result.json(), "detail")), detail);
            QCOMPARE_JSON(after, before);
            return;
        }
        // The avatar in the answer must be the one stored, as a separate request for the profile
        // reads it back.
        QCOMPARE_JSON(after, result.json()["avatar"]);
        QCOMPARE_JSON(result.json()["meme_id"], body["meme_id"]);
        // The strict option makes the result false at the first invalid character. The default
        // decoding would skip such characters and hide a damaged value.
        const auto png = QByteArray::fromBase64Encoding(QByteArray::fromStdString(after.get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(png);
        QVERIFY(png.decoded.startsWith("\x89PNG\r\n\x1a\n"));
        QBuffer buffer;
        buffer.setData(*png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        const QImage picture = reader.read();
        QCOMPARE(picture.size(), QSize(256, 256));
        // Drawn, not blank: the reaction's first frame is there.
        QSet<QRgb> colours;
        // Samples every sixteenth pixel both ways, 16 by 16 points of the 256-pixel square. A
        // blank or single-coloured picture would give one colour and fail.
        for (int y = 0; y < picture.height(); y += 16)
            for (int x = 0; x < picture.width(); x += 16)
                colours.insert(picture.pixel(x, y));
        QVERIFY(colours.size() > 4);
        // Puts the shared account back as it was; the null in the answer confirms that no avatar
        // of its own is left.
        QVERIFY(m_server->http.api("DELETE", me + QStringLiteral("/avatar"), m_server->token)
                    .json()["avatar"]
                    .is_null());
    }

    void hostile_picker_parameters() {
        // The fixed seed gives the same requests on every run, so a failure can be repeated, and
        // the failing query is printed with it.
        QRandomGenerator random(1515);
        const QStringList names = {"q",    "skin",        "limit",           "offset",
                                   "feed", "strict_skin", "download_grants", "metadata"};
        // Mixes values that are valid for some parameters with numbers too large for any integer
        // type, a zero byte, bytes that are not UTF-8, long text and JSON fragments.
        const QStringList values = {
            "",     "-1",  "0",      "1",    "999999999999999999999999",  "1e9", "brown", "white",
            "pair", "%00", "%FF%FE", "晚安", QString(300, QChar(0x5475)), "new", "null",  "[]"};
        for (int i = 0; i < 120; ++i) {
            QStringList parts;
            for (const QString &name : names) {
                // Each parameter is present about half of the time, so combinations and missing
                // parameters are covered along with bad values.
                if (random.bounded(2))
                    parts.append(name + QLatin1Char('=') + values[random.bounded(int(values.size()))]);
            }
            const HttpResult result =
                m_server->get(QStringLiteral("/api/meme/reaction-picker?") + parts.join('&'));
            QVERIFY2(result.status == 200 || result.status == 400, qPrintable(parts.join('&')));
            QVERIFY(result.json().is_object());
            // However the limit is mangled, a successful answer keeps to the page maximum of 60.
            if (result.status == 200)
                QVERIFY(json_member(result.json(), "items").size() <= 60);
        }
        // A last ordinary request shows that the server is still running and answering after all
        // the junk.
        QVERIFY(m_server->get(QStringLiteral("/api/health")).status == 200);
    }

private:
    // Finds an id that really exists for the avatar rows, so they do not depend on a fixed
    // drawing. It returns an empty string if the skin has none; library_shape() requires hundreds
    // for brown and white.
    QString first_reaction(const char *skin) const {
        for (const ReactionEntry &entry : m_library.reactions()) {
            if (entry.skin == QLatin1String(skin))
                return entry.id;
        }
        return {};
    }

    ReactionLibrary m_library;
    // Held by pointer so that it is created in initTestCase(), where a failed start can be
    // reported as a test failure. It is destroyed together with the test object.
    std::unique_ptr<ReactionServer> m_server;
};

// Supplies main() with a QCoreApplication, which the network code needs for its event loop, and
// without a window system. The include below is required because a class with Q_OBJECT is defined
// in this source file.
QTEST_GUILESS_MAIN(TstServerReactions)
#include "tst_server_reactions.moc"

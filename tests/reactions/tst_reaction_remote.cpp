/*
 * Checks which asset urls may be fetched directly, then drives a ReactionMatcher over HTTP against
 * loopback servers and looks at both what it returns and which requests it sent. A typical test
 * prepares the server's answers, builds a Remote around its url, calls the matcher and counts the
 * recorded requests. An intercept sees a request first; nullopt passes it on to the fake server's
 * own answers. Token, stored catalogues and cache folder carry over inside one Remote, so a test
 * that needs a fresh download builds a new one.
 */
#include "common/value_error.h"
#include "fake_reaction_server.h"
#include "loopback_http_server.h"
#include "reactions/asset_location.h"
#include "reactions/reaction_cache.h"
#include "reactions/reaction_http_error.h"
#include "reactions/reaction_matcher.h"
#include "reactions/reaction_page_search.h"
#include "reactions/secure_random.h"
#include "test_certificates.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace lintor;
using lintor::test::FakeReactionServer;
using lintor::test::LoopbackHttpServer;
using lintor::test::LoopbackReply;
using lintor::test::LoopbackRequest;
using lintor::test::TestCertificates;

namespace {

const QString FIXTURE = QStringLiteral(LINTOR_TEST_DATA_DIR "/matcher_index.json");
const QString TOKEN = QStringLiteral("token-a");

// A matcher against a fake server, with its own cache folder and no direct hosts trusted unless
// given.
struct Remote {
    // Stands before the matcher so that it is destroyed after it: the folder still exists while
    // the matcher shuts down.
    QTemporaryDir cache;
    std::unique_ptr<ReactionMatcher> matcher;

    Remote(const QString &api_url, TrustedAssetHosts hosts = {}, QByteArray ca = {}, bool with_token = true) {
        ReactionMatcherOptions options;
        options.index_path = FIXTURE;
        // A fixed seed makes choices drawn from it repeat from run to run.
        options.random_seed = 3;
        options.api_url = api_url;
        // The tests call refresh_remote themselves; their exact request counts would not hold if a
        // loader ran in the background.
        options.start_remote_loader = false;
        options.require_login = true;
        options.cache_dir = cache.filePath(QStringLiteral("meme-cache"));
        options.trusted_hosts = hosts;
        options.extra_ca_pem = ca;
        matcher = std::make_unique<ReactionMatcher>(options);
        // Left out for a guest: with require_login set, the tests expect such a matcher to send
        // nothing.
        if (with_token)
            matcher->set_auth_token(TOKEN);
    }
};

Json state_index_with(const Json &asset) {
    return Json{{"states", Json::array({Json{{"state", "brown_idle"},
                                             {"ids", Json::array({json_text(asset["id"]).toStdString()})},
                                             {"items", Json::array({asset})}}})}};
}

// The total is given apart from the items, since page counts come from it and not from the length
// of the list.
Json picker_answer(const Json &items, int total) {
    return Json{{"items", items}, {"total", total}};
}

QStringList ids_of(const Json &items) {
    QStringList ids;
    for (const Json &item : items)
        ids << json_text(json_member(item, "id"));
    return ids;
}

QString cached_name(const QString &path) {
    return QFileInfo(path).fileName();
}

} // namespace

class TestReactionRemote : public QObject {
    Q_OBJECT
private slots:
    // --- trusted locations ---

    void trusted_direct_urls_data() {
        // A url passes when it is https, names one of the two hosts exactly and has a path inside
        // /webp/dedup_v1_webp/. The refused rows break at least one of these rules.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("cdn") << "https://cdn.example.com/webp/dedup_v1_webp/a.webp" << true;
        QTest::newRow("object storage") << "https://os.example.com/webp/dedup_v1_webp/a.webp" << true;
        QTest::newRow("plain http") << "http://cdn.example.com/webp/dedup_v1_webp/a.webp" << false;
        QTest::newRow("other host") << "https://evil.example.com/webp/dedup_v1_webp/a.webp" << false;
        // Comparing just the start of the host would let this one through.
        QTest::newRow("host suffix") << "https://cdn.example.com.evil.net/webp/dedup_v1_webp/a.webp" << false;
        // What stands before the @ is user info; the host is evil.net.
        QTest::newRow("user info") << "https://cdn.example.com@evil.net/webp/dedup_v1_webp/a.webp" << false;
        // The port belongs to the comparison, which is why the download tests below list their
        // hosts together with the port.
        QTest::newRow("other port") << "https://cdn.example.com:8443/webp/dedup_v1_webp/a.webp" << false;
        QTest::newRow("outside the folder") << "https://cdn.example.com/private/a.webp" << false;
        // The text starts with the right folder but the dots lead out of it. The next row hides
        // the dots as %2e and the one after hides a slash as %2f, so comparing the plain text is
        // not enough.
        QTest::newRow("climbs out") << "https://cdn.example.com/webp/dedup_v1_webp/../secret" << false;
        QTest::newRow("encoded climb") << "https://cdn.example.com/webp/dedup_v1_webp/%2e%2e/secret" << false;
        QTest::newRow("encoded slash") << "https://cdn.example.com/webp/dedup_v1_webp/a%2fb" << false;
        QTest::newRow("prefix without slash") << "https://cdn.example.com/webp/dedup_v1_webpx/a" << false;
        QTest::newRow("empty") << "" << false;
        // The query plays no part in the decision; signed download urls depend on that.
        QTest::newRow("signed query") << "https://cdn.example.com/webp/dedup_v1_webp/a.webp?sign=1" << true;
    }
    void trusted_direct_urls() {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        const TrustedAssetHosts hosts{QStringLiteral("cdn.example.com"), QStringLiteral("os.example.com")};
        QCOMPARE(hosts.trusts_direct(url), trusted);
        // With no hosts configured even the good urls are refused, which the matcher tests without
        // hosts rely on.
        QVERIFY(!TrustedAssetHosts{}.trusts_direct(url));
    }

    // --- catalogue refresh ---

    void refresh_loads_catalogues_then_costs_one_version_request() {
        FakeReactionServer server;
        const Json state_asset = server.add_reaction("idle-1", "brown");
        server.set_answer(
            "/api/meme/memes",
            Json{{"items",
                  Json::array({Json{{"id", "idle-1"}, {"file_path", "x.webp"}, {"skin", "brown"}}})}});
        server.set_answer("/api/meme/state-index", state_index_with(state_asset));
        server.add_reaction("r1", "brown");
        // Two versions steer a refresh: library covers the memes and state-index lists, reactions
        // covers the manifest.
        server.set_versions(Json{{"library", "L1"}, {"reactions", "R1"}});
        Remote remote(server.url());

        // True means that something known to the matcher changed.
        QVERIFY(remote.matcher->refresh_remote());
        const ReactionMatch state = remote.matcher->match_state("idle", "brown");
        QCOMPARE(state.level, QStringLiteral("api-state-idle"));
        // The state asset is now a local file, marked by the state- prefix and the ending of
        // stored assets.
        QVERIFY(state.file_path.endsWith(".webp.kezuenc"));
        QCOMPARE(cached_name(state.file_path).left(6), QStringLiteral("state-"));
        QVERIFY(remote.matcher->reaction_by_id("r1", "brown"));

        // Taken so that mid(before) leaves just the requests of the second refresh. Both versions
        // are as before, so the version request is all it sends.
        const int before = server.http().requests().size();
        QVERIFY(!remote.matcher->refresh_remote());
        const QList<LoopbackRequest> after = server.http().requests().mid(before);
        QCOMPARE(after.size(), 1);
        QCOMPARE(FakeReactionServer::path_of(after[0]), QStringLiteral("/api/meme/catalog-version"));
        QCOMPARE(after[0].headers.value("x-meme-cdn"), QByteArray("1"));
        QCOMPARE(after[0].headers.value("authorization"), QByteArray("Bearer token-a"));
    }

    void unchanged_manifest_answers_304_from_the_stored_copy_until_the_token_changes() {
        FakeReactionServer server;
        server.add_reaction("r1", "brown");
        server.set_versions(Json{{"reactions", "R1"}});
        Remote remote(server.url());
        QVERIFY(remote.matcher->refresh_remote());

        server.set_versions(Json{{"reactions", "R2"}}); // a new version, the same manifest
        // The new version makes the matcher ask for the manifest again, and the 304 makes the
        // result false: a request was sent but nothing changed.
        QVERIFY(!remote.matcher->refresh_remote());
        QList<LoopbackRequest> manifests = server.requests_to("/api/meme/reaction-manifest");
        QCOMPARE(manifests.size(), 2);
        QVERIFY(!manifests[0].headers.contains("if-none-match"));
        QVERIFY(manifests[1].headers.contains("if-none-match"));
        // The 304 kept the known reactions.
        QVERIFY(remote.matcher->reaction_by_id("r1", "brown"));

        // A new token empties the known reactions at once, before any refresh.
        remote.matcher->set_auth_token(QStringLiteral("token-b"));
        QVERIFY(!remote.matcher->reaction_by_id("r1", "brown"));
        QVERIFY(remote.matcher->refresh_remote());
        manifests = server.requests_to("/api/meme/reaction-manifest");
        QCOMPARE(manifests.size(), 3);
        // The stored copy belonged to the old token. Asking with its tag could bring a 304 with
        // nothing left to keep, so the request goes out without a condition.
        QVERIFY(!manifests[2].headers.contains("if-none-match"));
        QVERIFY(remote.matcher->reaction_by_id("r1", "brown"));
    }

    void version_without_library_refreshes_states_every_time() {
        FakeReactionServer server;
        server.set_answer("/api/meme/memes", Json{{"items", Json::array()}});
        server.set_answer("/api/meme/state-index", Json{{"states", Json::array()}});
        server.set_versions(Json{{"reactions", "R1"}});
        server.add_reaction("r1", "white");
        Remote remote(server.url());
        // Without a library version there is no way to tell that the states are unchanged, so both
        // refreshes fetch them; the reactions version stays R1 and costs one manifest.
        remote.matcher->refresh_remote();
        remote.matcher->refresh_remote();
        QCOMPARE(server.requests_to("/api/meme/memes").size(), 2);
        QCOMPARE(server.requests_to("/api/meme/reaction-manifest").size(), 1);
    }

    void refresh_for_an_old_session_publishes_nothing() {
        FakeReactionServer server;
        server.add_reaction("r1", "brown");
        server.set_versions(Json{{"reactions", "R1"}});
        server.set_intercept([](const LoopbackRequest &request) -> std::optional<LoopbackReply> {
            if (FakeReactionServer::path_of(request) != "/api/meme/catalog-version")
                return std::nullopt;
            LoopbackReply reply;
            reply.body = R"({"reactions": "R1"})";
            // The delay holds the refresh open: the request goes out at about 0 ms, the token
            // changes at about 150 and the answer comes at about 400, when its session is gone.
            reply.delay_ms = 400;
            return reply;
        });
        Remote remote(server.url());
        // Starts as true, so the check for false below proves that the refresh wrote it; join()
        // comes before the read.
        bool changed = true;
        std::thread refresh([&] { changed = remote.matcher->refresh_remote(); });
        QThread::msleep(150);
        remote.matcher->set_auth_token(QStringLiteral("token-b"));
        refresh.join();
        QVERIFY(!changed);
        QVERIFY(!remote.matcher->reaction_by_id("r1", "brown"));
    }

    void refresh_without_session_or_server_sends_nothing() {
        FakeReactionServer server;
        Remote remote(server.url(), {}, {}, false);
        QVERIFY(!remote.matcher->refresh_remote());
        QCOMPARE(server.http().requests().size(), 0);
    }

    void junk_catalogues_leave_the_maps_alone_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::newRow("not json") << QByteArray("<html>");
        QTest::newRow("a list") << QByteArray("[1, 2]");
        QTest::newRow("items of the wrong type") << QByteArray(R"({"items": "many"})");
        QTest::newRow("entries without ids") << QByteArray(R"({"items": [{"sha256": 1}, null, 7]})");
        // 200 brackets opened and closed again: valid JSON but a list, so it has to leave the
        // known reactions in place like the other non-objects.
        QTest::newRow("deep") << QByteArray(200, '[') + QByteArray(200, ']');
    }
    void junk_catalogues_leave_the_maps_alone() {
        QFETCH(QByteArray, manifest);
        FakeReactionServer server;
        server.add_reaction("r1", "brown");
        server.set_versions(Json{{"reactions", "R1"}});
        Remote remote(server.url());
        QVERIFY(remote.matcher->refresh_remote());
        // Without a new version the second refresh would stop after the version request and not
        // see the junk.
        server.set_versions(Json{{"reactions", "R2"}});
        server.set_intercept([manifest](const LoopbackRequest &request) -> std::optional<LoopbackReply> {
            if (FakeReactionServer::path_of(request) != "/api/meme/reaction-manifest")
                return std::nullopt;
            LoopbackReply reply;
            reply.body = manifest;
            return reply;
        });
        remote.matcher->refresh_remote();
        // A manifest without usable entries may empty the list, never crash; junk that is not an
        // object keeps the previous one.
        if (!manifest.startsWith('{'))
            QVERIFY(remote.matcher->reaction_by_id("r1", "brown"));
    }

    void unauthorized_answer_reports_the_token() {
        FakeReactionServer server;
        server.set_intercept([](const LoopbackRequest &) -> std::optional<LoopbackReply> {
            LoopbackReply reply;
            reply.status = 401;
            reply.body = R"({"detail": "expired"})";
            return reply;
        });
        Remote remote(server.url());
        QStringList reported;
        // The callback receives the refused token itself, and the list must hold it exactly once.
        remote.matcher->set_auth_expired([&](const QString &token) { reported << token; });
        QVERIFY(!remote.matcher->refresh_remote());
        QCOMPARE(reported, QStringList{TOKEN});
    }

    // --- picker pages ---

    void page_parameters_data() {
        // The size is held between 1 and 8 and the page is at least 1. The offset is (page - 1)
        // times the size after that limit: page 3 with size 20 asks for limit 8 and offset 16, not
        // 40. An offset of zero reads back as empty.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("page_size");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("offset");
        QTest::newRow("first") << 1 << 8 << "8"
                               << "";
        QTest::newRow("page 3, size 20") << 3 << 20 << "8"
                                         << "16";
        QTest::newRow("page 0, size 0") << 0 << 0 << "1"
                                        << "";
        QTest::newRow("page 2, size 4") << 2 << 4 << "4"
                                        << "4";
    }
    void page_parameters() {
        QFETCH(int, page);
        QFETCH(int, page_size);
        QFETCH(QString, limit);
        QFETCH(QString, offset);
        FakeReactionServer server;
        server.set_answer("/api/meme/reaction-picker", picker_answer(Json::array(), 0));
        Remote remote(server.url());
        remote.matcher->find_reaction_page({"晚安", "brown", page, page_size, true, "new"});
        const QList<LoopbackRequest> asked = server.requests_to("/api/meme/reaction-picker");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(FakeReactionServer::query_value(asked[0], "q"), QStringLiteral("晚安"));
        QCOMPARE(FakeReactionServer::query_value(asked[0], "limit"), limit);
        QCOMPARE(FakeReactionServer::query_value(asked[0], "offset"), offset);
        QCOMPARE(FakeReactionServer::query_value(asked[0], "strict_skin"), QStringLiteral("1"));
        QCOMPARE(FakeReactionServer::query_value(asked[0], "feed"), QStringLiteral("new"));
        QCOMPARE(FakeReactionServer::query_value(asked[0], "download_grants"), QStringLiteral("1"));
    }

    void page_counts_data() {
        QTest::addColumn<Json>("total");
        QTest::addColumn<int>("pages");
        // With the default size of 8, 17 items need 3 pages. Zero, junk and negative totals still
        // make 1 page.
        QTest::newRow("17") << Json(17) << 3;
        QTest::newRow("0") << Json(0) << 1;
        // The key is there but holds null.
        QTest::newRow("missing") << Json() << 1;
        QTest::newRow("negative") << Json(-5) << 1;
        QTest::newRow("text") << Json("many") << 1;
        // 125000 pages of 8 are one million items, the most a total may count for.
        QTest::newRow("huge") << Json(1e300) << 125000;
    }
    void page_counts() {
        QFETCH(Json, total);
        QFETCH(int, pages);
        FakeReactionServer server;
        server.set_answer("/api/meme/reaction-picker", Json{{"items", Json::array()}, {"total", total}});
        Remote remote(server.url());
        const Json page = remote.matcher->find_reaction_page({"x", "brown"});
        QCOMPARE(page["pages"].get<int>(), pages);
    }

    void strict_skin_follows_the_characters() {
        FakeReactionServer server;
        Json both = server.add_reaction("both", "brown");
        // This changes a local copy of the entry, so the characters reach the matcher through the
        // picker answer set from it below.
        both["characters"] = Json::array({"布布", "一二"});
        Json brown = server.add_reaction("brown-one", "white");
        brown["characters"] = Json::array({"布布"});
        const Json plain = server.add_reaction("plain", "brown");
        const Json pair = server.add_reaction("pair", "pair");
        server.set_answer("/api/meme/reaction-picker",
                          picker_answer(Json::array({both, brown, plain, pair}), 4));
        Remote remote(server.url());
        // Strict goes by the characters where they are given: brown-one has skin white but shows
        // 布布 alone and stays, both also shows 一二 and goes. Without characters the skin decides,
        // which keeps plain and drops pair.
        QCOMPARE(ids_of(remote.matcher->find_reaction_page({"", "brown", 1, 8, true})["items"]),
                 (QStringList{"brown-one", "plain"}));
        // Not strict goes by the skin: brown-one is white and drops out, while pair and the brown
        // both stay.
        QCOMPARE(ids_of(remote.matcher->find_reaction_page({"", "brown", 1, 8, false})["items"]),
                 (QStringList{"both", "plain", "pair"}));
    }

    void page_publishes_loading_then_each_download_on_the_calling_thread() {
        FakeReactionServer server;
        Json items = Json::array();
        for (int i = 0; i < 8; ++i)
            items.push_back(server.add_reaction(QStringLiteral("p%1").arg(i), "brown"));
        items[3]["sha256"] = std::string(64, 'a'); // a digest the bytes do not have
        server.set_answer("/api/meme/reaction-picker", picker_answer(items, 8));
        server.set_intercept([](const LoopbackRequest &request) -> std::optional<LoopbackReply> {
            if (!FakeReactionServer::path_of(request).startsWith("/api/meme/reaction-assets/"))
                return std::nullopt;
            LoopbackReply reply;
            // The id is the last part of the path, so a download gets bytes made from its own id
            // and the digests of the seven unchanged items hold.
            const QString id = FakeReactionServer::path_of(request).section('/', -1);
            reply.body = FakeReactionServer::webp_bytes(id);
            // Slows the downloads enough to overlap, so that max_in_flight below sees how many run
            // at once.
            reply.delay_ms = 120;
            return reply;
        });
        Remote remote(server.url());
        QList<Json> deliveries;
        const auto caller = std::this_thread::get_id();
        bool on_caller = true;
        // The callback fills deliveries without a lock, which needs it to run on the thread that
        // made the call; on_caller checks just that.
        const Json page = remote.matcher->find_reaction_page({"", "brown"}, [&](const Json &delivery) {
            on_caller = on_caller && std::this_thread::get_id() == caller;
            deliveries << delivery;
        });
        QVERIFY(on_caller);
        // One delivery with the whole page loading plus one for each of the 8 downloads.
        QCOMPARE(deliveries.size(), 9);
        for (const Json &slot : deliveries.first()["items"])
            QVERIFY(slot.value("loading", false));
        // Even the last delivery is marked partial and still shows the failed slot; the returned
        // page carries no partial key and leaves p3 out, hence 7 items.
        QVERIFY(deliveries.last()["partial"].get<bool>());
        int failed = 0;
        for (const Json &slot : deliveries.last()["items"])
            failed += slot.value("failed", false) ? 1 : 0;
        QCOMPARE(failed, 1);
        QVERIFY(!page.contains("partial"));
        QCOMPARE(page["items"].size(), size_t(7));
        QVERIFY(!ids_of(page["items"]).contains("p3"));
        for (const Json &item : page["items"])
            QVERIFY(QFileInfo::exists(json_text(item["file_path"])));
        // At most four downloads at a time, over kept-alive connections.
        QVERIFY(server.http().max_in_flight() <= 4);
        // One connection for the picker request and up to four for downloads; a new connection per
        // download would exceed this.
        QVERIFY(server.http().connection_count() <= 5);
        // What the page cached is known afterwards.
        QVERIFY(remote.matcher->cached_reaction_path("p0"));
    }

    void junk_pages_give_empty_or_partial_pages_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("invalid");
        // An answer that is not a map is a failed request. A map with unusable items counts as
        // answered, and invalid_items then tells of the junk.
        QTest::newRow("not json") << QByteArray("oops") << 0 << true << false;
        QTest::newRow("a list") << QByteArray("[]") << 0 << true << false;
        QTest::newRow("items a number") << QByteArray(R"({"items": 5, "total": 5})") << 0 << false << true;
        QTest::newRow("entries of every type")
            << QByteArray(R"({"items": [1, "x", null, [], {"skin": "brown"}, {"id": {}, "skin": "brown"}]})")
            << 0 << false << true;
    }
    void junk_pages_give_empty_or_partial_pages() {
        QFETCH(QByteArray, answer);
        QFETCH(int, items);
        QFETCH(bool, failed);
        QFETCH(bool, invalid);
        FakeReactionServer server;
        server.set_intercept([answer](const LoopbackRequest &) -> std::optional<LoopbackReply> {
            LoopbackReply reply;
            reply.body = answer;
            return reply;
        });
        Remote remote(server.url());
        const Json page = remote.matcher->find_reaction_page({"x", "brown"});
        QCOMPARE(int(page["items"].size()), items);
        QCOMPARE(page.value("request_failed", false), failed);
        // The key is missing when nothing was invalid, so its presence is the test.
        QCOMPARE(page.contains("invalid_items"), invalid);
    }

    void ten_thousand_items_give_one_page() {
        FakeReactionServer server;
        const Json real = server.add_reaction("real", "brown");
        Json items = Json::array();
        // Odd indexes hold junk, even ones the same reaction. The page takes at most 8 of them,
        // while the total of 10000 over 8 gives 1250 pages.
        for (int i = 0; i < 10000; ++i)
            items.push_back(i % 2 ? Json(i) : real);
        server.set_answer("/api/meme/reaction-picker", picker_answer(items, 10000));
        Remote remote(server.url());
        const Json page = remote.matcher->find_reaction_page({"x", "brown"});
        QVERIFY(page["items"].size() <= 8);
        QCOMPARE(page["pages"].get<int>(), 1250);
        // The same reaction eight times is fetched once per slot at most, never ten thousand times.
        QVERIFY(server.requests_to("/api/meme/reaction-assets/real").size() <= 8);
    }

    void page_without_session_or_server() {
        FakeReactionServer server;
        Remote guest(server.url(), {}, {}, false);
        // A guest gets a page that asks for a login and keeps the number asked for; no request
        // goes out.
        Json page = guest.matcher->find_reaction_page({"x", "brown", 2});
        QVERIFY(page["login_required"].get<bool>());
        QCOMPARE(page["page"].get<int>(), 2);
        QCOMPARE(server.http().requests().size(), 0);

        QString down;
        {
            // Its scope ends right after the url is taken, so the url points at a port where this
            // server no longer listens.
            LoopbackHttpServer gone([](const LoopbackRequest &) { return LoopbackReply{}; });
            down = gone.url();
        }
        Remote offline(down);
        page = offline.matcher->find_reaction_page({"x", "brown"});
        QVERIFY(page["request_failed"].get<bool>());
    }

    // --- downloads ---

    void downloads_follow_the_trusted_order() {
        // The CDN is asked over https, so its server needs a certificate, and the matcher gets the
        // matching authority as extra_ca_pem.
        const TestCertificates certificates = TestCertificates::generate();
        FakeReactionServer server;
        const Json item = server.add_reaction("r1", "brown");
        const QByteArray bytes = FakeReactionServer::webp_bytes("r1");
        QStringList cdn_paths;
        // The server handlers take this lock around cdn_paths, cdn_status and grant, which later
        // steps of the test change while the servers run.
        QMutex lock;
        int cdn_status = 200;
        LoopbackHttpServer cdn(
            [&](const LoopbackRequest &request) {
                QMutexLocker locker(&lock);
                cdn_paths << QString::fromUtf8(request.target);
                LoopbackReply reply;
                reply.status = cdn_status;
                reply.body = cdn_status == 200 ? bytes : QByteArray("no");
                return reply;
            },
            certificates.server_configuration());
        const QString cdn_host = QStringLiteral("127.0.0.1:%1").arg(cdn.port());
        const QString direct = QStringLiteral("https://%1/webp/dedup_v1_webp/r1.webp").arg(cdn_host);

        // The grant is the reaction's own entry plus a direct url, so it carries the digest the
        // download is checked against.
        Json grant = item;
        grant["download_url"] = ustr(direct);
        server.set_intercept([&](const LoopbackRequest &request) -> std::optional<LoopbackReply> {
            if (!FakeReactionServer::path_of(request).startsWith("/api/meme/reaction-download/"))
                return std::nullopt;
            LoopbackReply reply;
            QMutexLocker locker(&lock);
            reply.body = QByteArray::fromStdString(dump_json(grant));
            return reply;
        });

        {
            // Trusted CDN: fetched there, without the session's headers, never from the server.
            Remote remote(server.url(), {cdn_host, {}}, certificates.ca_pem);
            const QString path = remote.matcher->download_reaction("r1");
            QVERIFY(path.endsWith(".webp.kezuenc"));
            QCOMPARE(read_asset(path), bytes);
            QCOMPARE(cdn_paths.size(), 1);
            QVERIFY(cdn.requests().first().headers.value("authorization").isEmpty());
            QCOMPARE(server.requests_to("/api/meme/reaction-assets/r1").size(), 0);
            // A second call reuses the verified cached file.
            QCOMPARE(remote.matcher->download_reaction("r1"), path);
            QCOMPARE(cdn_paths.size(), 1);
        }
        {
            // The CDN is not trusted: it is never contacted; the server's endpoint serves.
            cdn_paths.clear();
            // A new Remote brings an empty cache; with the old one the stored file would be
            // returned and no route taken.
            Remote remote(server.url(), {}, certificates.ca_pem);
            QCOMPARE(read_asset(remote.matcher->download_reaction("r1")), bytes);
            QVERIFY(cdn_paths.isEmpty());
            const QList<LoopbackRequest> fallback = server.requests_to("/api/meme/reaction-assets/r1");
            QCOMPARE(fallback.size(), 1);
            QCOMPARE(fallback.first().headers.value("authorization"), QByteArray("Bearer token-a"));
        }
        {
            // An expired signature: one renewal on the same host, refused again; the server serves.
            cdn_paths.clear();
            {
                QMutexLocker locker(&lock);
                cdn_status = 403;
                // From here grants point to a signed url that the CDN refuses with 403.
                grant["download_url"] = ustr(direct + "?sign=old");
            }
            const auto grants_before = server.requests_to("/api/meme/reaction-download/r1").size();
            Remote remote(server.url(), {cdn_host, {}}, certificates.ca_pem);
            QCOMPARE(read_asset(remote.matcher->download_reaction("r1")), bytes);
            // Two grants, the first and one renewal, and two CDN requests, one for each grant.
            // Both were refused, so the bytes came from the server's own endpoint.
            QCOMPARE(server.requests_to("/api/meme/reaction-download/r1").size() - grants_before, 2);
            QCOMPARE(cdn_paths.size(), 2);
        }
    }

    void renewed_url_on_another_host_is_never_fetched() {
        const TestCertificates certificates = TestCertificates::generate();
        FakeReactionServer server;
        const Json item = server.add_reaction("r1", "brown");
        std::atomic<int> cdn_hits{0};
        std::atomic<int> other_hits{0};
        LoopbackHttpServer cdn(
            [&](const LoopbackRequest &) {
                ++cdn_hits;
                LoopbackReply reply;
                reply.status = 403;
                return reply;
            },
            certificates.server_configuration());
        // Serves the right bytes, so a request that went here by mistake would succeed and show up
        // in other_hits.
        LoopbackHttpServer other(
            [&](const LoopbackRequest &) {
                ++other_hits;
                return LoopbackReply{200, FakeReactionServer::webp_bytes("r1")};
            },
            certificates.server_configuration());
        const QString cdn_host = QStringLiteral("127.0.0.1:%1").arg(cdn.port());
        std::atomic<int> grants{0};
        server.set_intercept([&](const LoopbackRequest &request) -> std::optional<LoopbackReply> {
            if (!FakeReactionServer::path_of(request).startsWith("/api/meme/reaction-download/"))
                return std::nullopt;
            Json grant = item;
            // The first grant names the CDN, later ones the other server, which is not among the
            // configured hosts.
            grant["download_url"] =
                ++grants == 1
                    ? ustr(
                          QStringLiteral("https://%1/webp/dedup_v1_webp/r1.webp?q-signature=x").arg(cdn_host))
                    : ustr(QStringLiteral("https://127.0.0.1:%1/webp/dedup_v1_webp/r1.webp")
                               .arg(other.port()));
            LoopbackReply reply;
            reply.body = QByteArray::fromStdString(dump_json(grant));
            return reply;
        });
        Remote remote(server.url(), {cdn_host, {}}, certificates.ca_pem);
        QVERIFY(!remote.matcher->download_reaction("r1").isEmpty());
        // One refusal at the CDN, one renewal, then straight to the server: the renewed url is
        // dropped for its host.
        QCOMPARE(cdn_hits.load(), 1);
        QCOMPARE(grants.load(), 2);
        QCOMPARE(other_hits.load(), 0);
        QCOMPARE(server.requests_to("/api/meme/reaction-assets/r1").size(), 1);
    }

    void object_storage_mirror_comes_between_cdn_and_server() {
        const TestCertificates certificates = TestCertificates::generate();
        FakeReactionServer server;
        const Json item = server.add_reaction("r1", "brown");
        std::atomic<int> mirror_hits{0};
        LoopbackHttpServer cdn(
            [](const LoopbackRequest &) {
                // A plain server error, unlike the 403 above; the cos_fallback_url of the grant is
                // next in line.
                return LoopbackReply{500, "down"};
            },
            certificates.server_configuration());
        LoopbackHttpServer mirror(
            [&](const LoopbackRequest &) {
                ++mirror_hits;
                return LoopbackReply{200, FakeReactionServer::webp_bytes("r1")};
            },
            certificates.server_configuration());
        // Both urls in the grant are direct ones, so both hosts have to be listed, with their
        // ports.
        const TrustedAssetHosts hosts{QStringLiteral("127.0.0.1:%1").arg(cdn.port()),
                                      QStringLiteral("127.0.0.1:%1").arg(mirror.port())};
        server.set_intercept([&](const LoopbackRequest &request) -> std::optional<LoopbackReply> {
            if (!FakeReactionServer::path_of(request).startsWith("/api/meme/reaction-download/"))
                return std::nullopt;
            Json grant = item;
            grant["download_url"] = ustr("https://" + hosts.cdn_host + "/webp/dedup_v1_webp/r1.webp");
            grant["cos_fallback_url"] =
                ustr("https://" + hosts.object_storage_host + "/webp/dedup_v1_webp/r1.webp");
            LoopbackReply reply;
            reply.body = QByteArray::fromStdString(dump_json(grant));
            return reply;
        });
        Remote remote(server.url(), hosts, certificates.ca_pem);
        QVERIFY(!remote.matcher->download_reaction("r1").isEmpty());
        // The mirror served it, so the server's asset endpoint, the last resort, was not asked.
        QCOMPARE(mirror_hits.load(), 1);
        QCOMPARE(server.requests_to("/api/meme/reaction-assets/r1").size(), 0);
    }

    void bad_content_is_never_stored_data() {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QString>("failure");
        // GIF89a is a GIF signature, so these bytes pass the type check and fail on the digest.
        // The html has a wrong digest too and is reported as no animation, so the type is checked
        // first.
        QTest::newRow("other digest") << QByteArray("GIF89a-other") << "Reaction asset checksum mismatch";
        QTest::newRow("not an animation") << QByteArray("<html>") << "Reaction asset is not a GIF or WebP";
    }
    void bad_content_is_never_stored() {
        QFETCH(QByteArray, served);
        QFETCH(QString, failure);
        FakeReactionServer server;
        server.add_reaction("r1", "brown");
        server.set_intercept([served](const LoopbackRequest &request) -> std::optional<LoopbackReply> {
            if (!FakeReactionServer::path_of(request).startsWith("/api/meme/reaction-assets/"))
                return std::nullopt;
            return LoopbackReply{200, served};
        });
        Remote remote(server.url());
        // Stays empty when nothing is thrown, and the comparison below then fails.
        QString message;
        try {
            remote.matcher->download_reaction("r1");
        } catch (const ValueError &error) {
            message = error.message();
        }
        QCOMPARE(message, failure);
        // A refused download must leave no file with the id in its name, or a later call could
        // find it as cached.
        QVERIFY(QDir(remote.matcher->cache_dir()).entryList(QDir::Files).filter("r1").isEmpty());
    }

    void webp_named_gif_is_stored_as_webp() {
        FakeReactionServer server;
        Json item = server.add_reaction("r1", "brown");
        // The name says gif while the bytes are WebP; the stored ending follows the bytes. The
        // entry is a copy, so the manifest answer has to be replaced with it.
        item["file_path"] = "reactions/r1.gif";
        server.set_answer("/api/meme/reaction-manifest", Json{{"items", Json::array({item})}});
        server.set_versions(Json{{"reactions", "R1"}});
        Remote remote(server.url());
        // Teaches the matcher the gif name before the download.
        remote.matcher->refresh_remote();
        const QString path = remote.matcher->download_reaction("r1");
        QVERIFY2(path.endsWith(".webp.kezuenc"), qPrintable(path));
    }

    void invalid_ids_fail_before_any_request_data() {
        QTest::addColumn<QString>("id");
        // The id becomes the last part of request paths, so a slash would change the path asked
        // for; 65 characters are too long.
        QTest::newRow("slash") << "../x";
        QTest::newRow("empty") << "";
        QTest::newRow("long") << QString(65, 'a');
    }
    void invalid_ids_fail_before_any_request() {
        QFETCH(QString, id);
        FakeReactionServer server;
        Remote remote(server.url());
        QString message;
        try {
            remote.matcher->download_reaction(id);
        } catch (const ValueError &error) {
            message = error.message();
        }
        QCOMPARE(message, QStringLiteral("附件 ID 无效"));
        // Not even the grant is asked for.
        QCOMPARE(server.http().requests().size(), 0);
    }

    // --- remote matching ---

    void reaction_search_asks_in_two_steps() {
        FakeReactionServer server;
        const Json hit = server.add_reaction("night", "white");
        // The first step turns the message into a query, the second searches with that query. The
        // trace_id given here has to come back in the second request.
        server.set_answer("/api/meme/reaction-search/parse",
                          Json{{"query", Json{{"intent", "goodnight"}}}, {"trace_id", "t-1"}});
        server.set_answer("/api/meme/reaction-search", Json{{"results", Json::array({hit})}});
        Remote remote(server.url());
        ReactionMatchRequest request;
        request.message_id = "m1";
        request.conversation_id = 42;
        request.token = TOKEN;
        request.recent_messages = Json::array();
        // Seven messages with one field too many, to show that the five-message limit and the
        // choice of fields both apply.
        for (int i = 0; i < 7; ++i)
            request.recent_messages.push_back(Json{{"role", "布布"}, {"content", i}, {"extra", "x"}});
        const ReactionMatch match = remote.matcher->match("晚安", "white", request);
        QCOMPARE(match.level, QStringLiteral("api-reaction"));
        QCOMPARE(match.emo_id, QStringLiteral("night"));
        QCOMPARE(match.duration_ms, 1800);
        QVERIFY(QFileInfo(match.file_path).isAbsolute());

        const Json parse =
            *parse_json(server.requests_to("/api/meme/reaction-search/parse").first().body.toStdString());
        QCOMPARE(json_text(parse["message"]), QStringLiteral("晚安"));
        // White speaks as 一二, and 布布 is the partner.
        QCOMPARE(json_text(parse["sender"]), QStringLiteral("一二"));
        QCOMPARE(json_text(parse["partner"]), QStringLiteral("布布"));
        QCOMPARE(parse["conversation_id"].get<int>(), 42);
        QCOMPARE(parse["recent_messages"].size(), size_t(5));
        QVERIFY(!parse["recent_messages"][0].contains("extra"));
        // The matcher makes up a 32-character trace id for the first request; for the search it
        // passes on the t-1 that the parse answer gave.
        QCOMPARE(json_text(parse["trace_id"]).size(), 32);
        const Json search =
            *parse_json(server.requests_to("/api/meme/reaction-search").first().body.toStdString());
        QCOMPARE(json_text(search["trace_id"]), QStringLiteral("t-1"));
        QCOMPARE(search["limit"].get<int>(), 3);
        QCOMPARE(json_text(search["query"]["intent"]), QStringLiteral("goodnight"));
        // The hit was downloaded on the way and is found in the cache from now on.
        QVERIFY(remote.matcher->cached_reaction_path("night"));
    }

    void reaction_search_without_usable_hit_takes_the_fallback() {
        FakeReactionServer server;
        Json other_skin = server.add_reaction("brown-only", "brown");
        server.set_answer("/api/meme/reaction-search/parse", Json{{"query", Json::object()}});
        // None of the results fits: the first has the wrong skin and the others are no maps. The
        // server did answer, so the result is a no-match of its own and not a choice from local
        // tags.
        server.set_answer("/api/meme/reaction-search", Json{{"results", Json::array({other_skin, 5, "x"})}});
        Remote remote(server.url());
        QCOMPARE(remote.matcher->match("晚安", "white").level, QStringLiteral("api-reaction-no-match"));
    }

    void unreachable_or_junk_search_falls_back_to_local_tags_data() {
        QTest::addColumn<QByteArray>("parse_answer");
        // Empty bytes stand for the 500 that the intercept sends.
        QTest::newRow("server error") << QByteArray();
        QTest::newRow("query not an object") << QByteArray(R"({"query": "night"})");
        QTest::newRow("not json") << QByteArray("<html>");
    }
    void unreachable_or_junk_search_falls_back_to_local_tags() {
        QFETCH(QByteArray, parse_answer);
        FakeReactionServer server;
        server.set_intercept([parse_answer](const LoopbackRequest &) -> std::optional<LoopbackReply> {
            if (parse_answer.isEmpty())
                return LoopbackReply{500, "{}"};
            return LoopbackReply{200, parse_answer};
        });
        Remote remote(server.url());
        // Levels that start with P0- come from the local index, which takes over when the parse
        // step gives no query to search with.
        QCOMPARE(remote.matcher->match("晚安", "brown").level.left(3), QStringLiteral("P0-"));
    }
};

QTEST_GUILESS_MAIN(TestReactionRemote)
#include "tst_reaction_remote.moc"

/*
 * Runs a ReactionPageLoader against providers that stall, answer or throw, and checks which pages
 * its loaded signal delivers and when loading() turns false. One test sends its requests through
 * ReactionApi to a loopback server; the other two use lambdas as providers. A provider works off
 * the test's thread and its pages come back through the event loop, so the tests wait with QTRY
 * macros or qWait before they look at the result.
 */
#include "loopback_http_server.h"
#include "reactions/reaction_api.h"
#include "reactions/reaction_page_loader.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using namespace lintor;
using lintor::test::LoopbackHttpServer;
using lintor::test::LoopbackReply;
using lintor::test::LoopbackRequest;

namespace {

// How a stalled request loses its caller: to a newer load, to cancel() or with the loader itself.
enum class Ending { superseded, cancelled, destroyed };

// A reaction server that never answers a search for "stall" and answers any other at once; the
// provider asks it as the controller's does, through ReactionApi with the request's stop token.
struct StallingServer {
    LoopbackHttpServer server{[](const LoopbackRequest &request) {
        LoopbackReply reply;
        if (request.target.contains("q=stall"))
            reply.hang = true;
        else
            reply.body = R"({"items": [{"id": "fresh", "file_path": "/cache/fresh.webp"}], "pages": 1})";
        return reply;
    }};
    // Members are built in order, so the server must stand above the api that takes its url.
    ReactionApi api{server.url(), false};
    std::atomic<int> returned{0};

    ReactionPageLoader::Provider provider() {
        return [this](const ReactionRequest &request, const ReactionPageLoader::Progress &,
                      std::stop_token stop) {
            // The destructor counts the call on return and on an exception alike, so a transfer
            // that a stop ends by throwing is still counted.
            struct Counted {
                std::atomic<int> &count;
                ~Counted() { ++count; }
            } counted{returned};
            // Far longer than any test may wait: only a stop ends a stalled request in time.
            return ReactionPage::from_json(api.get(QStringLiteral("/api/meme/reaction-picker"),
                                                   {{QStringLiteral("q"), request.query}}, 120, 0, stop));
        };
    }
};

ReactionRequest search(const QString &query) {
    return {ReactionView::search, query, 1};
}

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestReactionPageLoader : public QObject {
    Q_OBJECT
private slots:
    void an_ended_request_stops_its_transfer_and_never_arrives_data() {
        QTest::addColumn<Ending>("ending");
        QTest::newRow("a new request") << Ending::superseded;
        QTest::newRow("cancelled") << Ending::cancelled;
        QTest::newRow("the loader destroyed") << Ending::destroyed;
    }
    void an_ended_request_stops_its_transfer_and_never_arrives() {
        QFETCH(Ending, ending);
        StallingServer stalling;
        // Declared after the server so that it goes first, since the provider holds a pointer to
        // the server; the unique_ptr lets one row destroy the loader midway.
        auto loader = std::make_unique<ReactionPageLoader>();
        loader->set_provider(stalling.provider());
        QList<ReactionRequest> arrived;
        connect(loader.get(), &ReactionPageLoader::loaded, this,
                [&](const ReactionRequest &request) { arrived << request; });

        loader->load(search(QStringLiteral("stall")));
        // The request has to reach the server before it is ended; otherwise there might be no
        // connection to close and the wait below would fail.
        QTRY_COMPARE(int(stalling.server.requests().size()), 1);
        QVERIFY(loader->loading());
        if (ending == Ending::superseded)
            loader->load(search(QStringLiteral("fresh")));
        else if (ending == Ending::cancelled)
            loader->cancel();
        else
            loader.reset();

        // The stalled exchange ends long before its own time limit: the client hung up.
        QTRY_COMPARE_WITH_TIMEOUT(stalling.server.closed_count(), 1, 15000);
        // A superseding load makes a second provider call, so the stalled and the fresh one both
        // have to end; the other endings leave one.
        const int calls = ending == Ending::superseded ? 2 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(stalling.returned.load(), calls, 15000);
        // What the stopped call posted on its way out would be in the queue by now.
        QTest::qWait(100);
        if (ending == Ending::superseded) {
            QCOMPARE(arrived, QList<ReactionRequest>{search(QStringLiteral("fresh"))});
            QVERIFY(!loader->loading());
        } else {
            QVERIFY(arrived.isEmpty());
        }
    }

    void a_page_already_on_its_way_is_dropped_by_cancel() {
        ReactionPageLoader loader;
        std::atomic<bool> answered{false};
        loader.set_provider(
            [&](const ReactionRequest &, const ReactionPageLoader::Progress &progress, std::stop_token) {
                ReactionPage page =
                    ReactionPage::from_json(Json::array({Json{{"id", "a"}, {"file_path", "/a"}}}));
                page.partial = true;
                progress(page);
                page.partial = false;
                // Set after progress(), so the partial page is already handed over when the test
                // sees the flag.
                answered = true;
                return page;
            });
        QSignalSpy loaded(&loader, &ReactionPageLoader::loaded);
        loader.load(search(QStringLiteral("a")));
        // Not a turn of the event loop until the provider is done: its pages wait in the queue.
        while (!answered)
            std::this_thread::yield();
        loader.cancel();
        // Turns the event loop, so pages still queued get their chance to arrive; without it the
        // zero below would prove nothing.
        QTest::qWait(100);
        QCOMPARE(loaded.size(), 0);
        QVERIFY(!loader.loading());
    }

    void progress_then_the_final_page_and_failures_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("answers") << false;
        QTest::newRow("throws") << true;
    }
    void progress_then_the_final_page_and_failures() {
        QFETCH(bool, throws);
        ReactionPageLoader loader;
        loader.set_provider([throws](const ReactionRequest &, const ReactionPageLoader::Progress &progress,
                                     std::stop_token) -> ReactionPage {
            ReactionPage page;
            page.partial = true;
            progress(page);
            if (throws)
                throw std::runtime_error("the store is gone");
            page.partial = false;
            page.pages = 4;
            return page;
        });
        QList<ReactionPage> pages;
        connect(&loader, &ReactionPageLoader::loaded, this,
                [&](const ReactionRequest &, const ReactionPage &page) { pages << page; });
        loader.load(search(QStringLiteral("x")));
        QTRY_COMPARE(pages.size(), 2);
        QVERIFY(pages[0].partial);
        QVERIFY(!pages[1].partial);
        // An exception from the provider becomes a final page of its own: failure request_failed
        // and one page, not the 4 that the throw skipped. The partial page sent before it stays
        // delivered.
        QCOMPARE(pages[1].failure, throws ? ReactionPageFailure::request_failed : ReactionPageFailure::none);
        QCOMPARE(pages[1].pages, throws ? 1 : 4);
        QVERIFY(!loader.loading());
    }
};

QTEST_GUILESS_MAIN(TestReactionPageLoader)
#include "tst_reaction_page_loader.moc"

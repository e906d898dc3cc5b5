// Prints the reaction figures, against an in-memory server of the reaction endpoints on loopback
// (tests/reactions/fake_reaction_server.h) serving the packaged stickers as its library:
//   1. the picker opened to its first page of 8 playing animations, from a warm cache (median);
//   2. a search typed into the open picker to its first playing result, 180 ms debounce included;
//   3. the GUI thread's longest stall while a page loads, cold cache (downloads, decryption and
//      decoding of 8 animations);
//   4. resident memory and CPU with the picker open and 8 animations playing, before and after
//      (after: 15 openings and 10 searches, so whatever they leave behind is counted);
//   5. the automatic reaction's server search (parse, search, download) to a file ready (median of 20).
// Usage: lintor-reaction-bench [--seconds S]
#include "common/client_config.h"
#include "common/process_memory.h"
#include "fake_reaction_server.h"
#include "pet/animated_reaction_button.h"
#include "pet/reaction_picker_menu.h"
#include "pet/reaction_search_input.h"
#include "reactions/reaction_cache.h"
#include "reactions/reaction_matcher.h"
#include "reactions/reaction_page_search.h"
#include "widgets/animation_movie.h"
#include "widgets/frame_clock.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_support.h"

using namespace lintor;
using namespace lintor::bench;
using lintor::test::FakeReactionServer;

namespace {

// The bench drives the picker from outside any event loop, where deleteLater() would wait for
// a top-level loop that never runs; the program itself always runs inside one.
void collect_deleted() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double resident_mib() {
    return double(resident_kib()) / 1024.0;
}

double anonymous_mib() {
    return double(anonymous_kib()) / 1024.0;
}

int playing_tiles(const ReactionPickerMenu &picker) {
    int count = 0;
    for (QToolButton *tile : picker.tiles()) {
        if (auto *animated = qobject_cast<AnimatedReactionButton *>(tile); animated && animated->playing())
            ++count;
    }
    return count;
}

// CPU share of one core and resident memory over `seconds`.
std::pair<double, double> measure(int seconds) {
    const double cpu_before = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    run_for(seconds * 1000);
    const double cpu = (cpu_seconds() - cpu_before) / (double(wall.elapsed()) / 1000.0) * 100.0;
    return {cpu, resident_mib()};
}

} // namespace

int main(int argc, char **argv) {
    // As the program does.
    return_large_blocks_when_freed();
    QApplication app(argc, argv);
    int seconds = 5;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--seconds"))
            seconds = std::max(1, arguments[i + 1].toInt());
    }
    set_encrypted_asset_reader([](const QString &path) { return read_asset(path); });
    if (arguments.contains(QStringLiteral("--tiles-only"))) {
        // Eight tiles on the packaged files alone: what the animations cost without the picker.
        const auto [rest_cpu, rest_rss] = measure(seconds);
        QWidget host;
        FrameClock clock;
        const QDir stickers(asset_path(QStringLiteral("pets/trial_reactions")));
        int column = 0;
        for (const QString &name : stickers.entryList({QStringLiteral("*.webp")}, QDir::Files, QDir::Name)) {
            auto *tile = new AnimatedReactionButton(stickers.filePath(name), clock, &host);
            tile->move(64 * column, 0);
            if (++column == 8)
                break;
        }
        host.resize(64 * 8, 64);
        host.show();
        run_for(1000);
        const quint64 wakes = clock.wakes();
        const auto [open_cpu, open_rss] = measure(seconds);
        std::printf("tiles only: resting %.2f %% %.1f MiB; 8 playing %.2f %% %.1f MiB, %.1f wakes a second\n",
                    rest_cpu, rest_rss, open_cpu, open_rss, double(clock.wakes() - wakes) / seconds);
        return 0;
    }

    // The library: the packaged stickers, 8 per page, pages of the same 16 for any query.
    FakeReactionServer server;
    Json library = Json::array();
    const QDir stickers(asset_path(QStringLiteral("pets/trial_reactions")));
    for (const QString &name : stickers.entryList({QStringLiteral("*.webp")}, QDir::Files, QDir::Name)) {
        QFile file(stickers.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        library.push_back(
            server.add_reaction(QStringLiteral("s") + QFileInfo(name).baseName(), "pair", file.readAll()));
        if (library.size() == 16)
            break;
    }
    auto page_of = [&](int first) {
        Json items = Json::array();
        for (int i = 0; i < 8; ++i)
            items.push_back(library[size_t((first + i) % int(library.size()))]);
        return Json{{"items", items}, {"total", 160}};
    };
    std::atomic<int> offset_seen{0};
    server.set_intercept(
        [&](const lintor::test::LoopbackRequest &request) -> std::optional<lintor::test::LoopbackReply> {
            if (FakeReactionServer::path_of(request) != QLatin1String("/api/meme/reaction-picker"))
                return std::nullopt;
            const QString q = FakeReactionServer::query_value(request, "q");
            lintor::test::LoopbackReply reply;
            reply.body =
                QByteArray::fromStdString(dump_json(page_of(q.isEmpty() ? 0 : 8 + offset_seen.load())));
            return reply;
        });
    const Json hit = library[3];
    server.set_answer("/api/meme/reaction-search/parse",
                      Json{{"query", Json{{"text", "晚安"}}}, {"trace_id", "t"}});
    server.set_answer("/api/meme/reaction-search", Json{{"results", Json::array({hit})}});

    QTemporaryDir data;
    ReactionMatcherOptions options;
    options.api_url = server.url();
    options.start_remote_loader = false;
    options.require_login = true;
    options.cache_dir = data.filePath(QStringLiteral("meme-cache"));
    options.trusted_hosts = TrustedAssetHosts{};
    options.extra_ca_pem = QByteArray();
    ReactionMatcher matcher(options);
    matcher.set_auth_token(QStringLiteral("bench-token"));

    ReactionPickerMenu picker([&matcher](const ReactionRequest &request,
                                         const ReactionPickerMenu::Progress &progress, std::stop_token stop) {
        ReactionPageQuery query{request.query, QStringLiteral("brown"), request.page, 8};
        query.stop = std::move(stop);
        return ReactionPage::from_json(matcher.find_reaction_page(
            query, [&progress](const Json &page) { progress(ReactionPage::from_json(page)); }));
    });
    picker.setFixedSize(picker.preferred_size());

    const auto [rest_cpu, rest_rss] = measure(seconds);
    const double rest_anonymous = anonymous_mib();

    // 3. Cold cache: the longest gap between two turns of the GUI thread while the first page loads.
    {
        qint64 longest = 0;
        QElapsedTimer gap;
        gap.start();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
        tick.start();
        QElapsedTimer load;
        load.start();
        picker.show();
        run_until([&] { return playing_tiles(picker) == 8; }, 30000);
        const qint64 loaded = load.elapsed();
        tick.stop();
        std::printf(
            "picker, cold cache: first page of 8 playing in %lld ms; GUI thread's longest stall %lld ms\n",
            static_cast<long long>(loaded), static_cast<long long>(longest));
        picker.hide();
        collect_deleted();
    }

    // 1. Warm cache: open to 8 playing animations.
    {
        std::vector<double> times;
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer open;
            open.start();
            picker.show();
            run_until([&] { return playing_tiles(picker) == 8; }, 10000);
            times.push_back(double(open.nsecsElapsed()) / 1e6);
            picker.hide();
            collect_deleted();
            run_for(20);
        }
        std::printf("picker, warm cache: open to 8 playing animations, median %.1f ms (of %zu)\n",
                    median(times), times.size());
    }

    // 2. A search typed into the open picker to its first playing result (the debounce is 180 ms).
    {
        picker.show();
        run_until([&] { return playing_tiles(picker) == 8; }, 10000);
        std::vector<double> times;
        for (int i = 0; i < 10; ++i) {
            offset_seen = i % 2; // alternate between two warm result pages
            QToolButton *old_first = picker.tiles().value(0);
            QElapsedTimer typed;
            typed.start();
            picker.search_input()->setText(QStringLiteral("抱抱%1").arg(i));
            run_until(
                [&] {
                    return !picker.tiles().isEmpty() && picker.tiles().first() != old_first &&
                           playing_tiles(picker) > 0;
                },
                10000);
            times.push_back(double(typed.nsecsElapsed()) / 1e6);
            collect_deleted();
        }
        std::printf(
            "picker search: typed to first playing result, median %.1f ms (debounce 180 ms included)\n",
            median(times));
        picker.search_input()->clear();
        run_until([&] { return playing_tiles(picker) == 8; }, 10000);
        picker.hide();
        collect_deleted();
    }

    // 4. Memory and CPU: resting, open with 8 animations playing, closed again.
    {
        picker.show();
        run_until([&] { return playing_tiles(picker) == 8; }, 10000);
        const auto [open_cpu, open_rss] = measure(seconds);
        const double open_anonymous = anonymous_mib();
        picker.hide();
        collect_deleted();
        const auto [closed_cpu, closed_rss] = measure(seconds);
        const double closed_anonymous = anonymous_mib();
        std::printf("resting (before the picker ever opened): %.2f %% of a core, %.1f MiB resident (%.1f MiB "
                    "anonymous)\n",
                    rest_cpu, rest_rss, rest_anonymous);
        std::printf("picker open, 8 playing: %.2f %% of a core (%+.2f), %.1f MiB (%+.1f; anonymous %+.1f)\n",
                    open_cpu, open_cpu - rest_cpu, open_rss, open_rss - rest_rss,
                    open_anonymous - rest_anonymous);
        std::printf("picker closed again: %.2f %% of a core, %.1f MiB resident (%+.1f; anonymous %+.1f)\n",
                    closed_cpu, closed_rss, closed_rss - rest_rss, closed_anonymous - rest_anonymous);
        // What stays is kept once (fonts, glyphs, style), not per opening: ten more openings.
        for (int i = 0; i < 10; ++i) {
            picker.show();
            run_until([&] { return playing_tiles(picker) == 8; }, 10000);
            run_for(300);
            picker.hide();
            collect_deleted();
        }
        run_for(1000);
        std::printf("after 10 more openings: %.1f MiB resident (%+.1f; anonymous %+.1f)\n", resident_mib(),
                    resident_mib() - rest_rss, anonymous_mib() - rest_anonymous);
    }

    // 5. The automatic reaction's server half: parse, search, download (first) or cached file.
    {
        std::vector<double> times;
        for (int i = 0; i < 20; ++i) {
            ReactionMatchRequest request;
            request.message_id = QStringLiteral("m%1").arg(i);
            QElapsedTimer timer;
            timer.start();
            const ReactionMatch match =
                matcher.match(QStringLiteral("晚安"), QStringLiteral("white"), request);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (match.level != QLatin1String("api-reaction"))
                std::printf("unexpected level %s\n", qPrintable(match.level));
        }
        std::printf("automatic reaction, server search to file ready: median %.1f ms of 20 (first %.1f ms)\n",
                    median(times), times.front());
    }
    return 0;
}

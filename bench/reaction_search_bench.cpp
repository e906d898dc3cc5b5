// Prints how fast the server answers reaction searches over the library the build drew:
//   1. the ranker alone (words of a text found, then every entry scored), per query;
//   2. a picker search page through the HTTP API on loopback;
//   3. the two-step reaction search for a message (parse, then search) through the HTTP API.
// Usage: lintor-reaction-bench [--rounds N]
#include "common/json.h"
#include "server/reaction_library.h"
#include "server/reaction_ranker.h"
#include "server/server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>

using namespace lintor;
using namespace lintor::server;

namespace {

// Takes its own copy, so sorting leaves the caller's samples in order of measurement. An empty
// list gives 0 instead of an index of -1.
double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Rounds to the nearest sample and never interpolates. With 200 values, p = 0.5 gives 99.5 +
    // 0.5 = index 100, the upper of the two middle ones, and p = 0.99 gives 197.51, cut to index
    // 197. The minimum keeps the index on the last sample.
    return values[qsizetype(std::min<double>(values.size() - 1, p * (values.size() - 1) + 0.5))];
}

// Loops take these in turn by index modulo the size. With 200 rounds over 15 texts, the first five
// are asked 14 times and the others 13.
const QStringList QUERIES = {"晚安",     "抱抱",       "哈哈哈",   "生气",          "想你",
                             "好累啊",   "宝宝晚安啦", "抱",       "累计到账100元", "今天上班好忙",
                             "布布早安", "ok",         "量子力学", "气死我了！",    "一起吃饭吗"};

// Blocks until the reply is finished. An empty body selects GET and anything else POST, so a POST
// without a body can't be sent through here.
QByteArray fetch(QNetworkAccessManager &manager, QNetworkRequest request, const QByteArray &body = {}) {
    QNetworkReply *reply = body.isEmpty() ? manager.get(request) : manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished won't emit the signal again, and entering the loop then
    // would wait forever.
    if (!reply->isFinished())
        loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rounds = 200;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
    // indexOf gives -1 when the option is absent, and index 0 is the program's own name. A value
    // that isn't a number reads as 0 and is raised to 1 round.
    if (at > 0 && at + 1 < args.size())
        rounds = std::max(1, args[at + 1].toInt());

    // Declared before the server so that it is destroyed after it: the data directory must exist
    // for as long as the server runs.
    QTemporaryDir dir;
    Server::Options options;
    options.data_dir = dir.path();
    Server server;
    QString error;
    if (!server.start(options, &error)) {
        std::printf("server did not start: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("library: %d reactions\n", server.reaction_count());
#ifdef LINTOR_REACTION_LIBRARY_DIR
    const ReactionLibrary library = ReactionLibrary::load(QStringLiteral(LINTOR_REACTION_LIBRARY_DIR));
    const ReactionRanker ranker(library.reactions());
    QList<double> ranking;
    // Five times the HTTP rounds, 1000 samples by default, since one ranking is timed in
    // microseconds.
    for (int i = 0; i < rounds * 5; ++i) {
        const QString &query = QUERIES[i % QUERIES.size()];
        QElapsedTimer timer;
        timer.start();
        // The timed span covers finding the keywords and the named skin as well as the scoring.
        const auto hits =
            ranker.rank(ranker.keywords(query), QStringLiteral("brown"), ReactionRanker::Skins::SkinOrPair,
                        query, ReactionRanker::named_skin(query));
        ranking.append(double(timer.nsecsElapsed()) / 1000.0);
        if (hits.size() > 100000)
            return 2; // keeps the call from being optimised away
    }
    std::printf("ranker over %lld entries: median %.1f us, p99 %.1f us\n",
                static_cast<long long>(library.reactions().size()), percentile(ranking, 0.5),
                percentile(ranking, 0.99));
#endif

    // Account and session are made on the server object directly, so no login request is needed
    // before the timed ones.
    const qint64 id = server.create_account(QStringLiteral("bench_brown"), QStringLiteral("password-1"),
                                            QStringLiteral("brown"));
    const QByteArray token = "Bearer " + server.create_session(id).toUtf8();
    QNetworkAccessManager manager;
    QList<double> pages, two_steps;
    for (int i = 0; i < rounds; ++i) {
        const QString &query = QUERIES[i % QUERIES.size()];
        QUrl url(server.api_url() + QStringLiteral("/api/meme/reaction-picker"));
        QUrlQuery items;
        items.addQueryItem(QStringLiteral("q"), query);
        items.addQueryItem(QStringLiteral("skin"), QStringLiteral("brown"));
        items.addQueryItem(QStringLiteral("limit"), QStringLiteral("8"));
        url.setQuery(items);
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", token);
        // Started once the URL and headers are ready, so only the request and its answer are
        // timed.
        QElapsedTimer timer;
        timer.start();
        fetch(manager, request);
        pages.append(double(timer.nsecsElapsed()) / 1e6);

        QNetworkRequest post(QUrl(server.api_url() + QStringLiteral("/api/meme/reaction-search/parse")));
        post.setRawHeader("Authorization", token);
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Unlike the page figure, this span also includes writing both JSON bodies and parsing the
        // first answer.
        timer.restart();
        const Json message = {{"message", ustr(query)}, {"sender", "布布"}, {"partner", "一二"}};
        const std::optional<Json> parsed = parse_json(
            QString::fromUtf8(fetch(manager, post, QByteArray::fromStdString(dump_json(message)))));
        // The same request object is pointed at the second endpoint, which keeps its token and
        // content type.
        post.setUrl(QUrl(server.api_url() + QStringLiteral("/api/meme/reaction-search")));
        // When the first answer isn't JSON, an empty query is sent, so each round still makes both
        // requests.
        const Json search = {{"query", parsed ? json_member(*parsed, "query") : Json::object()},
                             {"limit", 3}};
        fetch(manager, post, QByteArray::fromStdString(dump_json(search)));
        two_steps.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("picker search page over HTTP: median %.2f ms, p99 %.2f ms (%d requests)\n",
                percentile(pages, 0.5), percentile(pages, 0.99), rounds);
    std::printf("reaction search, parse + search over HTTP: median %.2f ms, p99 %.2f ms (%d messages)\n",
                percentile(two_steps, 0.5), percentile(two_steps, 0.99), rounds);
    return 0;
}

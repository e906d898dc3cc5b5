/*
 * Answers HTTP requests from tables in memory, so client code can be tested without a remote
 * server. The setters fill assets, manifest items and a map from path to JSON answer. Requests go
 * to route(), which tries the intercept first, then assets, then single manifest items and last
 * the answer map. One mutex guards these tables and the intercept. JSON from the answer map
 * carries an entity tag, so a repeated request can end in 304.
 */
#include "fake_reaction_server.h"

#include "reactions/secure_random.h"

#include <QUrl>
#include <QUrlQuery>

namespace lintor::test {

FakeReactionServer::FakeReactionServer() {
    m_http = std::make_unique<LoopbackHttpServer>(
        [this](const LoopbackRequest &request) { return route(request); });
}

QByteArray FakeReactionServer::webp_bytes(const QString &seed) {
    const QByteArray payload = seed.toUtf8();
    // Zero bytes stand where a RIFF header has its length: the signature looks like WebP, but
    // there is no picture to decode. The seed gives different ids different bytes, and so
    // different hashes.
    QByteArray size(4, '\0');
    return "RIFF" + size + "WEBP" + payload;
}

// The item's hash is taken from the very bytes stored, so a client's check of the download
// succeeds. Adding an id twice replaces the bytes but appends a second item, and the download
// route answers with the first.
Json FakeReactionServer::add_reaction(const QString &id, const QString &skin, const QByteArray &given) {
    const QByteArray content = given.isEmpty() ? webp_bytes(id) : given;
    const Json item{{"id", ustr(id)},     {"sha256", ustr(sha256_hex(content))},
                    {"skin", ustr(skin)}, {"file_path", "reactions/" + ustr(id) + ".webp"},
                    {"match_weight", 1},  {"duration_ms", 1800}};
    QMutexLocker locker(&m_lock);
    m_assets.insert(id, content);
    m_manifest_items.push_back(item);
    // The answer holds its own copy of the array, so it is built again after each addition;
    // otherwise the manifest would miss the new item.
    m_answers.insert(QStringLiteral("/api/meme/reaction-manifest"), Json{{"items", m_manifest_items}});
    return item;
}

void FakeReactionServer::set_versions(const Json &versions) {
    set_answer(QStringLiteral("/api/meme/catalog-version"), versions);
}

void FakeReactionServer::set_answer(const QString &path, const Json &answer) {
    QMutexLocker locker(&m_lock);
    m_answers.insert(path, answer);
}

void FakeReactionServer::set_intercept(
    std::function<std::optional<LoopbackReply>(const LoopbackRequest &)> intercept) {
    QMutexLocker locker(&m_lock);
    m_intercept = std::move(intercept);
}

QString FakeReactionServer::path_of(const LoopbackRequest &request) {
    return QUrl(QString::fromUtf8(request.target)).path();
}

QString FakeReactionServer::query_value(const LoopbackRequest &request, const QString &key) {
    return QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItemValue(key, QUrl::FullyDecoded);
}

QList<LoopbackRequest> FakeReactionServer::requests_to(const QString &path) const {
    QList<LoopbackRequest> matching;
    for (const LoopbackRequest &request : m_http->requests()) {
        if (path_of(request) == path)
            matching << request;
    }
    return matching;
}

LoopbackReply FakeReactionServer::route(const LoopbackRequest &request) {
    std::function<std::optional<LoopbackReply>(const LoopbackRequest &)> intercept;
    {
        // Copied under the lock but called after its release: an intercept that calls set_answer()
        // would otherwise wait for this mutex forever.
        QMutexLocker locker(&m_lock);
        intercept = m_intercept;
    }
    if (intercept) {
        if (std::optional<LoopbackReply> reply = intercept(request))
            return *reply;
    }
    const QString path = path_of(request);
    QMutexLocker locker(&m_lock);
    LoopbackReply reply;
    for (const QString &prefix :
         {QStringLiteral("/api/meme/reaction-assets/"), QStringLiteral("/api/meme/assets/")}) {
        if (path.startsWith(prefix)) {
            const QString id = path.mid(prefix.size());
            if (!m_assets.contains(id)) {
                reply.status = 404;
                reply.body = R"({"detail": "missing"})";
                return reply;
            }
            reply.body = m_assets.value(id);
            reply.headers << qMakePair(QByteArray("Content-Type"), QByteArray("image/webp"));
            return reply;
        }
    }
    if (path.startsWith(QLatin1String("/api/meme/reaction-download/"))) {
        const QString id = path.mid(int(qstrlen("/api/meme/reaction-download/")));
        for (const Json &item : m_manifest_items) {
            if (json_text(item["id"]) == id) {
                reply.body = QByteArray::fromStdString(dump_json(item));
                return reply;
            }
        }
        reply.status = 404;
        reply.body = R"({"detail": "missing"})";
        return reply;
    }
    if (!m_answers.contains(path)) {
        reply.status = 404;
        reply.body = R"({"detail": "not found"})";
        return reply;
    }
    const QByteArray body = QByteArray::fromStdString(dump_json(m_answers.value(path)));
    // The tag is the first 16 hex digits of the body's SHA-256, quotes included, so a changed
    // answer gets a new tag and an If-None-Match with the old one no longer yields 304.
    const QByteArray tag = '"' + sha256_hex(body).left(16).toLatin1() + '"';
    if (request.headers.value("if-none-match") == tag) {
        reply.status = 304;
        reply.headers << qMakePair(QByteArray("ETag"), tag);
        return reply;
    }
    reply.body = body;
    reply.headers << qMakePair(QByteArray("ETag"), tag);
    reply.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    return reply;
}

} // namespace lintor::test

#pragma once

#include "common/json.h"
#include "loopback_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lintor::test {

// The reaction endpoints of a server, in memory, over loopback HTTP: catalogue version, the
// state catalogue, the manifest with entity tags, picker pages, the two-step search, grants and
// the raw asset paths. Tests fill the answers and may take over any request with `intercept`.
class FakeReactionServer {
public:
    FakeReactionServer();

    QString url() const { return m_http->url(); }
    LoopbackHttpServer &http() { return *m_http; }

    // A reaction the server knows: its bytes (served by the asset endpoint) and manifest item.
    Json add_reaction(const QString &id, const QString &skin, const QByteArray &content = {});
    static QByteArray webp_bytes(const QString &seed);

    void set_versions(const Json &versions);
    void set_answer(const QString &path, const Json &answer);
    // A request whose answer is given here; std::nullopt leaves it to the routes.
    void set_intercept(std::function<std::optional<LoopbackReply>(const LoopbackRequest &)> intercept);

    // Requests whose path (query left out) is `path`.
    QList<LoopbackRequest> requests_to(const QString &path) const;
    static QString path_of(const LoopbackRequest &request);
    static QString query_value(const LoopbackRequest &request, const QString &key);

private:
    LoopbackReply route(const LoopbackRequest &request);

    mutable QMutex m_lock;
    QHash<QString, Json> m_answers; // path -> answer object
    QHash<QString, QByteArray> m_assets;
    Json m_manifest_items = Json::array();
    std::function<std::optional<LoopbackReply>(const LoopbackRequest &)> m_intercept;
    std::unique_ptr<LoopbackHttpServer> m_http;
};

} // namespace lintor::test

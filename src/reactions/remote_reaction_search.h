#pragma once

#include "common/json.h"
#include "reactions/reaction_catalogue.h"
#include "reactions/reaction_match.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace lintor {

class ReactionApi;
class ReactionAssetFetcher;
struct ReactionMatchRequest;

// The server's answer to "which reaction fits this message": in the mode "reaction" the two-step
// search (parse the message with its context, then search with the parsed query), in the other
// modes the plain search. Runs on the caller's thread and blocks.
class RemoteReactionSearch {
public:
    enum class Outcome {
        Found,   // `match` holds the reaction
        NoMatch, // the server answered, nothing usable: in mode "reaction" it still decides
        Failed,  // no server, a transport, HTTP or value failure: local matching runs instead
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        std::optional<ReactionMatch> match;
    };

    using Cached = std::function<void(const QString &id, const Json &item)>;

    RemoteReactionSearch(const ReactionApi &api, const ReactionAssetFetcher &fetcher);

    // `reactions` is the known manifest, `remote_items` the remote state catalogue; `on_cached` is
    // told a reaction that was cached for the answer.
    Result search(const QString &text, const QString &skin, const QString &mode,
                  const ReactionMatchRequest &request, const QHash<QString, Json> &reactions,
                  const ReactionCatalogue &remote_items, const Cached &on_cached) const;

private:
    const ReactionApi &m_api;
    const ReactionAssetFetcher &m_fetcher;
};

} // namespace lintor

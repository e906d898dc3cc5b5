#pragma once

#include "common/json.h"
#include "reactions/reaction_catalogue.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintor {

class ReactionApi;
class ReactionAssetFetcher;

// What the server's catalogues say, read but not yet published: the matcher swaps them in as
// whole snapshots (ReactionMatcher::refresh_remote).

// Lists from outside are cut here: a hostile answer with a million entries costs a bounded walk.
inline constexpr int MAX_CATALOGUE_ENTRIES = 5000;
// State animations are downloaded one after another on the refreshing thread.
inline constexpr int MAX_STATE_ASSETS = 256;

struct StateCatalogue {
    ReactionCatalogue items;
    QHash<QString, QStringList> states; // skin_state -> ids
    bool complete = true;               // every listed state asset was cached
};

// Endpoints 2 and 3 and the state assets they list, cached with the prefix "state-". Absent
// when a request or the answers' form failed, or when the items or the states came out empty.
std::optional<StateCatalogue> fetch_state_catalogue(const ReactionApi &api,
                                                    const ReactionAssetFetcher &fetcher);

// Endpoint 4: the reactions that have an id, a digest and a skin, keyed by id. Throws like
// ReactionApi::get; an answer without a list of items gives an empty map.
QHash<QString, Json> fetch_reaction_manifest(const ReactionApi &api);

} // namespace lintor

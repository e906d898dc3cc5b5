/*
 * Reads the server's reaction list, state index and manifest and turns them into in-memory tables.
 * For states, plain items are gathered by id first, each downloaded asset is then laid over its
 * item, and ids without a cached file are pruned last. Malformed entries are skipped, so one of
 * them doesn't cost the whole answer.
 */
#include "reactions/catalogue_refresh.h"

#include "reactions/reaction_api.h"
#include "reactions/reaction_asset_fetcher.h"

#include <QSet>

namespace lintor {
namespace {

const Json &list_member(const Json &answer, const char *key) {
    // Static because a reference to it is returned and must outlive the call.
    static const Json empty = Json::array();
    const Json &value = json_member(answer, key);
    return value.is_array() ? value : empty;
}

// Integers pass, even 0, so numeric ids are accepted; an empty string isn't.
bool has_text(const Json &item, const char *key) {
    const Json &value = json_member(item, key);
    return (value.is_string() && !value.get<std::string>().empty()) || value.is_number_integer();
}

} // namespace

std::optional<StateCatalogue> fetch_state_catalogue(const ReactionApi &api,
                                                    const ReactionAssetFetcher &fetcher) {
    Json reactions;
    Json index;
    try {
        reactions = api.get(QStringLiteral("/api/meme/memes"));
        index = api.get(QStringLiteral("/api/meme/state-index"));
    } catch (const std::exception &) {
        return std::nullopt;
    }

    Json items = Json::object();
    int walked = 0;
    for (const Json &item : list_member(reactions, "items")) {
        // Skipped entries count too: entry 5000 is still read, entry 5001 ends the walk.
        if (++walked > MAX_CATALOGUE_ENTRIES)
            break;
        if (item.is_object() && has_text(item, "id") && has_text(item, "file_path"))
            items[ustr(json_text(item["id"]))] = item;
    }

    StateCatalogue catalogue;
    QSet<QString> cached;
    bool assets_seen = false;
    int downloads = 0;
    walked = 0;
    for (const Json &entry : list_member(index, "states")) {
        if (++walked > MAX_CATALOGUE_ENTRIES)
            break;
        if (!entry.is_object() || !has_text(entry, "state"))
            continue;
        catalogue.states.insert(json_text(entry["state"]), json_id_list(list_member(entry, "ids")));
        for (const Json &asset : list_member(entry, "items")) {
            if (!asset.is_object() || !has_text(asset, "id") || !has_text(asset, "sha256"))
                continue;
            assets_seen = true;
            const QString id = json_text(asset["id"]);
            if (cached.contains(id))
                continue;
            // Counts attempts, failed ones included, but not ids already cached. From the 257th on
            // nothing is fetched, while the remaining states are still recorded.
            if (++downloads > MAX_STATE_ASSETS) {
                catalogue.complete = false;
                continue;
            }
            try {
                const QString path = fetcher.cache(asset, ReactionAssetFetcher::Kind::State);
                // Reached only after caching succeeded, so a failed download leaves the plain item
                // as it was.
                Json &merged = items[ustr(id)];
                if (!merged.is_object())
                    merged = Json::object();
                for (const auto &[key, value] : asset.items())
                    merged[key] = value;
                // Set after the merge, so a file_path in the asset can't displace the local one.
                merged["file_path"] = ustr(path);
                cached.insert(id);
            } catch (const std::exception &) {
                // Fetched again at the next refresh: the library version is not remembered.
                catalogue.complete = false;
            }
        }
    }
    // With ids a, b, c and only a and c cached, a and c stay. Without any usable asset listed,
    // pruning would empty every state, so it is skipped.
    if (assets_seen) {
        for (QStringList &ids : catalogue.states)
            ids.removeIf([&](const QString &id) { return !cached.contains(id); });
    }
    catalogue.items = ReactionCatalogue::from_json(items);
    // A state pruned to no ids keeps its key and still counts here.
    if (catalogue.items.is_empty() || catalogue.states.isEmpty())
        return std::nullopt;
    return catalogue;
}

QHash<QString, Json> fetch_reaction_manifest(const ReactionApi &api) {
    const Json manifest = api.get(QStringLiteral("/api/meme/reaction-manifest"));
    QHash<QString, Json> reactions;
    int walked = 0;
    for (const Json &item : list_member(manifest, "items")) {
        if (++walked > MAX_CATALOGUE_ENTRIES)
            break;
        if (item.is_object() && has_text(item, "id") && has_text(item, "sha256") && has_text(item, "skin"))
            reactions.insert(json_text(item["id"]), item);
    }
    return reactions;
}

} // namespace lintor

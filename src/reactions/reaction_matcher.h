#pragma once

#include "common/json.h"
#include "reactions/asset_location.h"
#include "reactions/reaction_catalogue.h"
#include "reactions/reaction_library_index.h"
#include "reactions/reaction_match.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stop_token>
#include <thread>

namespace lintor {

class ReactionApi;
class ReactionAssetFetcher;
class ReactionPageSearch;
class RemoteReactionSearch;
struct ReactionPageQuery;

// The search modes of the server; anything else counts as "reaction".
const QStringList &SEARCH_MODES();
QString normalize_search_mode(const QString &mode);

struct ReactionMatcherOptions {
    QString index_path;                       // empty: the packaged "meme_library/index.json"
    std::optional<std::uint64_t> random_seed; // absent: a fresh, randomly seeded engine
    QString api_url;                          // empty: nothing remote is ever done
    bool start_remote_loader = true;          // refresh the remote catalogues once in the background
    QString search_mode = QStringLiteral("reaction");
    bool require_login = false; // no remote request without a session token
    QString cache_dir;          // empty: default_reaction_cache_dir()
    // Where reaction files may come from directly; absent: the configured hosts.
    std::optional<TrustedAssetHosts> trusted_hosts;
    // Certificates trusted besides the system's; absent: the configured extra CA bundle.
    std::optional<QByteArray> extra_ca_pem;
};

// Optional arguments of match(); only the remote search reads them.
struct ReactionMatchRequest {
    QString mode;                         // empty: the matcher's search mode
    Json recent_messages = Json::array(); // up to 5 {"role", "content"} maps, oldest first
    QString message_id;
    Json conversation_id;
    std::optional<QString> token;
};

// Turns a text, a pet state or a chosen id into one animation for one skin.
//
// It holds the packaged library (read once, never changed) and the remote catalogues, which the
// remote refresh fills and a token change empties. One matcher is shared by the GUI thread, the
// controller's workers and download pools: the remote maps are immutable snapshots swapped under
// one lock, which also guards the random engine; no lock is held during disk or network work.
// Work begun for one session never publishes into the next: every remote result is dropped when
// the token changed while it ran.
//
// Every call that may reach the network (match, refresh_remote, find_reaction_page,
// download_reaction, default_reactions, reaction_by_id) blocks and belongs on a worker thread.
class ReactionMatcher {
public:
    // Throws ValueError when the packaged index is missing or broken.
    explicit ReactionMatcher(ReactionMatcherOptions options = {});
    ~ReactionMatcher();
    ReactionMatcher(const ReactionMatcher &) = delete;
    ReactionMatcher &operator=(const ReactionMatcher &) = delete;

    // A reaction for a chat text: the server first (when configured), then packaged exact tags,
    // synonyms and the skin's fallback. Throws ReactionLookupError when not even a fallback exists.
    ReactionMatch match(const QString &query, const QString &skin, const ReactionMatchRequest &request = {});

    // The animation of a pet state ("idle", "typing", "happy", "eat", "sleep", "status_<code>"):
    // the remote state index, else the packaged one, each falling back by itself. Throws
    // ReactionLookupError when nothing fits.
    ReactionMatch match_state(const QString &state, const QString &skin) const;

    // A state animation the user chose in the status dialog: "meme:" + a cached reaction id, a
    // recommendation of this skin, or a built-in state id of this skin. Throws ReactionLookupError.
    ReactionMatch match_builtin_state_animation(const QString &reaction_id, const QString &skin) const;

    // The two callables the pet and the status dialog take. They refer to this matcher, which must
    // outlive them.
    StateAnimationMatcher state_matcher() const;
    StateAnimationMatcher builtin_state_animation_matcher() const;

    // The picker's default page: the preferred ids first, then by descending weight, cut to
    // `limit`, each made sure to be cached (failures dropped). Items are manifest items plus
    // "file_path".
    Json default_reactions(const QStringList &preferred_ids, const QString &skin, int limit = 8) const;

    // A reaction of the manifest played by id, or absent when unknown, of another skin or not
    // obtainable.
    std::optional<ReactionMatch> reaction_by_id(const QString &reaction_id, const QString &skin) const;

    // The verified cached file of a reaction, or absent.
    std::optional<QString> cached_reaction_path(const QString &reaction_id) const;

    // Reads the catalogue versions and, for what changed, the state catalogue (with its assets)
    // and the reaction manifest; true when either changed. Never throws; a failure keeps the maps.
    bool refresh_remote();

    // One picker page from the server (see ReactionPageSearch); the reactions it caches join the
    // known ones. Never throws.
    Json find_reaction_page(const ReactionPageQuery &query,
                            const std::function<void(const Json &)> &on_progress = {});

    // The verified encrypted file of a reaction by id, downloading it when needed. Throws
    // ValueError ("附件 ID 无效" and the asset failures), ReactionHttpError and the cache's failures.
    // A stop requested on `stop` ends the download soon (a ReactionHttpError).
    QString download_reaction(const QString &reaction_id, std::stop_token stop = {});

    void set_search_mode(const QString &mode);
    QString search_mode() const;
    // A new token empties every remote catalogue so that the next refresh loads the new account's.
    void set_auth_token(const std::optional<QString> &token);
    std::optional<QString> auth_token() const;
    // Called with the rejected token when the server answers 401; may run on any thread.
    void set_auth_expired(std::function<void(const QString &)> callback);
    // Ends the remote requests in flight within about a second and refuses later ones: for an owner
    // that goes away and must not wait on a slow server. Local matching keeps working.
    void close_network();

    const QString &api_url() const { return m_api_url; }
    const TrustedAssetHosts &trusted_hosts() const;
    bool require_login() const { return m_require_login; }
    const QString &cache_dir() const { return m_cache_dir; }
    const ReactionLibraryIndex &index() const { return m_index; }

    // Publishing points of the remote loader: each replaces or extends one map as a whole, so
    // readers see either the old or the new state.
    void replace_remote_states(ReactionCatalogue items, QHash<QString, QStringList> states);
    void replace_reaction_items(QHash<QString, Json> items);
    void put_reaction_item(const QString &id, const Json &item);

private:
    enum class AssetKind { Reaction, State };

    ReactionMatch choose(const QStringList &ids, const QString &skin, QString level,
                         const ReactionCatalogue *catalogue = nullptr) const;
    std::optional<ReactionMatch> remote_match(const QString &query, const QString &skin, const QString &mode,
                                              const ReactionMatchRequest &request);
    // Path of the verified encrypted file of a remote item, reusing a cached copy.
    QString cache_remote_asset(const Json &item, AssetKind kind) const;
    // Adds a reaction cached by a search unless the session changed since `generation`.
    void put_reaction_item_of(quint64 generation, const QString &id, const Json &item);

    // The remote state index and the catalogue it points into change together, so they are
    // published as one snapshot: a reader never pairs the new index with the old catalogue.
    struct RemoteStates {
        ReactionCatalogue items;
        QHash<QString, QStringList> states;
    };

    std::shared_ptr<const RemoteStates> remote_states() const;
    std::shared_ptr<const QHash<QString, Json>> reaction_items() const;

    const ReactionLibraryIndex m_index;
    const QString m_api_url;
    const bool m_require_login;
    const QString m_cache_dir;

    // The token, the entity-tag store and the generation live in the API, which the remote
    // collaborators share.
    std::unique_ptr<ReactionApi> m_api;
    std::unique_ptr<ReactionAssetFetcher> m_fetcher;
    std::unique_ptr<ReactionPageSearch> m_page_search;
    std::unique_ptr<RemoteReactionSearch> m_remote_search;

    mutable QMutex m_lock; // guards everything below
    mutable std::mt19937_64 m_random;
    QString m_search_mode;
    std::shared_ptr<const RemoteStates> m_remote_states;
    std::shared_ptr<const QHash<QString, Json>> m_reaction_items;
    QString m_library_version; // catalogue versions last seen, "" when none
    QString m_reactions_version;
    bool m_refreshing = false; // one refresh at a time

    std::thread m_loader; // the construction-time refresh, joined at destruction
};

} // namespace lintor

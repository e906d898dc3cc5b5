/*
 * Picks an animation for a text, a pet state or an id. Text goes to the remote search first when
 * an API address is set, then through the packaged tags, synonyms and fallback; states try the
 * remote table before the packaged one. Remote data sits in maps that are never changed once
 * published: readers copy the shared pointer under m_lock and work on without it, writers swap in
 * a new map. Searches, downloads and the refresh note the session generation before asking and
 * store an answer only while it still holds.
 */
#include "reactions/reaction_matcher.h"

#include "common/client_config.h"
#include "common/protocol.h"
#include "common/validators.h"
#include "common/value_error.h"
#include "net/ca_bundle.h"
#include "reactions/catalogue_refresh.h"
#include "reactions/reaction_api.h"
#include "reactions/reaction_asset_fetcher.h"
#include "reactions/reaction_cache.h"
#include "reactions/reaction_lookup_error.h"
#include "reactions/reaction_page_search.h"
#include "reactions/remote_reaction_search.h"
#include "reactions/secure_random.h"
#include "status/state_animation_catalog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace lintor {

namespace {

QString resolved_asset(const QString &file_path) {
    return QFileInfo(file_path).isAbsolute() ? file_path : asset_path(file_path);
}

// The same rule as ReactionCatalogueItem::fits, for manifest items that stay raw JSON.
bool json_fits(const Json &item, const QString &skin) {
    const QString item_skin = json_text(json_member(item, "skin"));
    return item_skin == skin || item_skin == QLatin1String("pair");
}

double json_weight(const Json &item) {
    const Json &weight = json_member(item, "match_weight");
    if (weight.is_number())
        return weight.get<double>();
    if (weight.is_string()) {
        bool ok = false;
        const double parsed = qstr(weight.get<std::string>()).toDouble(&ok);
        if (ok)
            return parsed;
    }
    return 1;
}

int json_duration(const Json &item) {
    const Json &duration = json_member(item, "duration_ms");
    if (!duration.is_number())
        return 2500;
    // A negative number becomes 0, which ReactionMatch reads as no fixed duration, and one too
    // large for int becomes 2147483647.
    return int(std::clamp(duration.get<double>(), 0.0, 2147483647.0));
}

// Reaction ids become part of file names: letters and digits of any script, "-" and "_".
bool is_cache_safe_id(const QString &id) {
    // This also keeps out path separators, dots and the wildcards "*", "?" and "[", which matters
    // because cached_reaction_path puts the id into a file name filter.
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == QChar('-') || c == QChar('_');
    });
}

bool is_hex16(const QString &text) {
    // Upper-case hex does not pass, so digests have to be in lower case before they are compared
    // with names.
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= QChar('0') && c <= QChar('9')) || (c >= QChar('a') && c <= QChar('f'));
           });
}

} // namespace

const QStringList &SEARCH_MODES() {
    static const QStringList modes = {QStringLiteral("hybrid"), QStringLiteral("keyword"),
                                      QStringLiteral("reaction"), QStringLiteral("semantic")};
    return modes;
}

QString normalize_search_mode(const QString &mode) {
    // Unknown and empty modes both become "reaction", so the rest of the class only meets modes
    // from the list.
    return SEARCH_MODES().contains(mode) ? mode : QStringLiteral("reaction");
}

// Members are initialised in the order of their declaration, not of this list. m_api_url,
// m_require_login, m_cache_dir, m_api and m_fetcher are read by later entries and must stay
// declared before the members that use them. An index that cannot be loaded throws from here,
// before any thread has started.
ReactionMatcher::ReactionMatcher(ReactionMatcherOptions options)
    : m_index(ReactionLibraryIndex::load(options.index_path.isEmpty()
                                             ? asset_path(QStringLiteral("meme_library/index.json"))
                                             : options.index_path)),
      m_api_url(options.api_url.endsWith(QChar('/')) ? options.api_url.left(options.api_url.size() - 1)
                                                     : options.api_url),
      m_require_login(options.require_login),
      m_cache_dir(options.cache_dir.isEmpty() ? default_reaction_cache_dir() : options.cache_dir),
      m_api(std::make_unique<ReactionApi>(
          m_api_url, m_require_login, options.extra_ca_pem ? *options.extra_ca_pem : read_extra_ca_bundle())),
      m_fetcher(std::make_unique<ReactionAssetFetcher>(
          *m_api, m_cache_dir,
          options.trusted_hosts ? *options.trusted_hosts : TrustedAssetHosts::configured())),
      m_page_search(std::make_unique<ReactionPageSearch>(*m_api, *m_fetcher)),
      m_remote_search(std::make_unique<RemoteReactionSearch>(*m_api, *m_fetcher)),
      m_random(options.random_seed ? *options.random_seed : std::random_device{}()),
      m_search_mode(normalize_search_mode(options.search_mode)),
      m_remote_states(std::make_shared<const RemoteStates>()),
      m_reaction_items(std::make_shared<const QHash<QString, Json>>()) {
    // Started last, once every member exists, because the thread uses them through `this`.
    if (options.start_remote_loader && !m_api_url.isEmpty())
        m_loader = std::thread([this] { refresh_remote(); });
}

ReactionMatcher::~ReactionMatcher() {
    // Destroying a std::thread that is still joinable ends the program, and the loader works on
    // this object, so destruction waits until a running refresh is done.
    if (m_loader.joinable())
        m_loader.join();
}

const TrustedAssetHosts &ReactionMatcher::trusted_hosts() const {
    return m_fetcher->hosts();
}

std::shared_ptr<const ReactionMatcher::RemoteStates> ReactionMatcher::remote_states() const {
    // The lock covers only the copy of the pointer. The caller's snapshot stays whole even if a
    // refresh or a new token replaces the map meanwhile.
    QMutexLocker locker(&m_lock);
    return m_remote_states;
}

std::shared_ptr<const QHash<QString, Json>> ReactionMatcher::reaction_items() const {
    QMutexLocker locker(&m_lock);
    return m_reaction_items;
}

void ReactionMatcher::replace_remote_states(ReactionCatalogue items, QHash<QString, QStringList> states) {
    // Built before the lock is taken, so readers wait only for the swap of a pointer.
    auto published = std::make_shared<const RemoteStates>(RemoteStates{std::move(items), std::move(states)});
    QMutexLocker locker(&m_lock);
    m_remote_states = std::move(published);
}

void ReactionMatcher::replace_reaction_items(QHash<QString, Json> items) {
    auto published = std::make_shared<const QHash<QString, Json>>(std::move(items));
    QMutexLocker locker(&m_lock);
    m_reaction_items = std::move(published);
}

void ReactionMatcher::put_reaction_item(const QString &id, const Json &item) {
    QMutexLocker locker(&m_lock);
    // put_reaction_item_of for work that may outlive the session.
    auto extended = std::make_shared<QHash<QString, Json>>(*m_reaction_items);
    extended->insert(id, item);
    m_reaction_items = std::move(extended);
}

void ReactionMatcher::set_search_mode(const QString &mode) {
    const QString normalized = normalize_search_mode(mode);
    QMutexLocker locker(&m_lock);
    m_search_mode = normalized;
}

QString ReactionMatcher::search_mode() const {
    QMutexLocker locker(&m_lock);
    return m_search_mode;
}

void ReactionMatcher::set_auth_token(const std::optional<QString> &token) {
    if (!m_api->set_token(token))
        return;
    // With both versions empty, the next refresh_remote fetches both maps again, since no version
    // the server names can equal an empty one. Emptying the maps keeps items of the previous token
    // from being offered until then. Nothing is fetched from here; the caller has to start the
    // refresh.
    QMutexLocker locker(&m_lock);
    m_library_version.clear();
    m_reactions_version.clear();
    m_remote_states = std::make_shared<const RemoteStates>();
    m_reaction_items = std::make_shared<const QHash<QString, Json>>();
}

std::optional<QString> ReactionMatcher::auth_token() const {
    return m_api->token();
}

void ReactionMatcher::close_network() {
    m_api->close();
}

void ReactionMatcher::set_auth_expired(std::function<void(const QString &)> callback) {
    m_api->set_auth_expired(std::move(callback));
}

void ReactionMatcher::put_reaction_item_of(quint64 generation, const QString &id, const Json &item) {
    QMutexLocker locker(&m_lock);
    // Checked under the lock that set_auth_token takes to empty the map. An item stored just
    // before that is wiped by the clearing, and one that arrives after the generation has moved on
    // is turned away here.
    if (generation != m_api->generation())
        return;
    // Readers may be using the published map without the lock, so the item goes into a copy that
    // then replaces it. Items published by other threads are kept, because the copy is made under
    // the lock.
    auto extended = std::make_shared<QHash<QString, Json>>(*m_reaction_items);
    extended->insert(id, item);
    m_reaction_items = std::move(extended);
}

// Asks for the two catalogue versions and fetches only the parts whose version is new or unnamed.
// Returns true only when the content of a map changed; false also covers a refresh already
// running, a server that cannot be asked and a failed request. It blocks on the network, so it
// belongs on a worker thread.
bool ReactionMatcher::refresh_remote() {
    if (!m_api->can_ask())
        return false;
    // Taken before the first request, so that a change of session during any of the requests is
    // noticed when the answer is about to be published.
    const quint64 generation = m_api->generation();
    QString library_seen;
    QString reactions_seen;
    {
        QMutexLocker locker(&m_lock);
        // Only one refresh runs at a time, and a second caller gets false at once instead of
        // waiting. The flag is reset at the very end, so an early return added in between would
        // make every later refresh give up here.
        if (m_refreshing)
            return false;
        m_refreshing = true;
        library_seen = m_library_version;
        reactions_seen = m_reactions_version;
    }
    // Publishing and remembering happen under the lock and only for the session that asked.
    auto current = [&] {
        return generation == m_api->generation();
    };
    bool changed = false;
    try {
        const Json versions = m_api->get(QStringLiteral("/api/meme/catalog-version"));
        const QString library = json_text(json_member(versions, "library"));
        const QString reactions = json_text(json_member(versions, "reactions"));
        // With "7" remembered, an answer of "7" skips the fetch and "8" triggers it. An empty
        // version says nothing about the content, so it leads to a fetch each time.
        if (library.isEmpty() || library != library_seen) {
            // The fetch runs without the lock, so matching goes on with the old map meanwhile. No
            // result leaves that map in place.
            if (std::optional<StateCatalogue> fetched = fetch_state_catalogue(*m_api, *m_fetcher)) {
                QMutexLocker locker(&m_lock);
                if (current()) {
                    // Compared by content, since a new version may bring the same items. This has
                    // to come before the moves below, which empty `fetched`.
                    const bool differs = !(fetched->items == m_remote_states->items &&
                                           fetched->states == m_remote_states->states);
                    if (differs)
                        m_remote_states = std::make_shared<const RemoteStates>(
                            RemoteStates{std::move(fetched->items), std::move(fetched->states)});
                    changed = changed || differs;
                    // A partial catalogue is published but its version is not remembered, so the
                    // next refresh fetches it again.
                    if (fetched->complete && !library.isEmpty())
                        m_library_version = library;
                }
            }
        }
        if (reactions.isEmpty() || reactions != reactions_seen) {
            try {
                QHash<QString, Json> manifest = fetch_reaction_manifest(*m_api);
                QMutexLocker locker(&m_lock);
                if (current()) {
                    // As with the states, a new version with the same content does not count as a
                    // change.
                    const bool differs = manifest != *m_reaction_items;
                    if (differs)
                        m_reaction_items = std::make_shared<const QHash<QString, Json>>(std::move(manifest));
                    changed = changed || differs;
                    if (!reactions.isEmpty())
                        m_reactions_version = reactions;
                }
            } catch (const std::exception &) {
                // The manifest stays as it was; the next refresh tries again.
            }
        }
    } catch (const std::exception &) {
        // No versions, no refresh: the previous maps stay.
    }
    QMutexLocker locker(&m_lock);
    m_refreshing = false;
    return changed;
}

Json ReactionMatcher::find_reaction_page(const ReactionPageQuery &query,
                                         const std::function<void(const Json &)> &on_progress) {
    // The callback adds found items to the manifest map, where download_reaction and
    // reaction_by_id can pick them up by id. The generation is fixed now, so items that arrive
    // after a change of session are dropped.
    const quint64 generation = m_api->generation();
    return m_page_search->find(query, on_progress, [this, generation](const QString &id, const Json &item) {
        put_reaction_item_of(generation, id, item);
    });
}

QString ReactionMatcher::download_reaction(const QString &reaction_id, std::stop_token stop) {
    const QString id = asset_id(Json(ustr(reaction_id)));
    // The cheapest source comes first: a checked file in the cache, then an item already known
    // from the manifest, and only then a download grant from the server.
    if (auto cached = cached_reaction_path(id))
        return *cached;
    const quint64 generation = m_api->generation();
    // `items` must live until the download is over, because `found` points into that map.
    const auto items = reaction_items();
    if (auto found = items->constFind(id); found != items->constEnd())
        return m_fetcher->cache(*found, ReactionAssetFetcher::Kind::Reaction, false, stop);
    // Without a server address nobody can be asked for a grant, so an unknown id ends here.
    if (m_api->base().isEmpty())
        throw ValueError(QStringLiteral("Reaction asset is not cached"));
    Json grant = m_fetcher->download_grant(id, stop);
    // The grant takes the place of a manifest item from here on, so it must carry the id that was
    // asked for.
    grant["id"] = ustr(id);
    const QString path = m_fetcher->cache(grant, ReactionAssetFetcher::Kind::Reaction, true, stop);
    // Stored only after the file is in the cache; a failed or stopped download throws before this
    // and leaves no entry.
    put_reaction_item_of(generation, id, grant);
    return path;
}

// Draws one usable item at random by weight. Ids that are unknown, switched off or of another skin
// are skipped, and a null `catalogue` means the packaged one. `level` is taken by value because
// the fallback below replaces it.
ReactionMatch ReactionMatcher::choose(const QStringList &ids, const QString &skin, QString level,
                                      const ReactionCatalogue *catalogue) const {
    const ReactionCatalogue &source = catalogue ? *catalogue : m_index.catalogue();
    std::vector<const ReactionCatalogueItem *> candidates;
    for (const QString &id : ids) {
        const ReactionCatalogueItem *item = source.find(id);
        if (item && item->enabled && item->fits(skin))
            candidates.push_back(item);
    }
    // The fallback ids belong to the packaged index, so they are looked up there even when the ids
    // came from a remote catalogue.
    if (candidates.empty()) {
        // The configured fallback is trusted as it stands: it is what the library says to show
        // when nothing else fits, even if its item is switched off or of the other skin.
        level = QStringLiteral("P3-fallback");
        for (const QString &id : m_index.fallback_ids(skin)) {
            if (const ReactionCatalogueItem *item = m_index.catalogue().find(id))
                candidates.push_back(item);
        }
    }
    if (candidates.empty())
        throw ReactionLookupError(QStringLiteral("No enabled meme is available for skin '%1'").arg(skin));

    double total = 0;
    for (const ReactionCatalogueItem *item : candidates)
        total += item->choice_weight();
    double draw = 0;
    {
        // Each draw changes the state of the generator, which all threads share, so even this
        // const method needs the lock.
        QMutexLocker locker(&m_lock);
        draw = std::uniform_real_distribution<double>(0, total)(m_random);
    }
    // Rounding can leave a tiny rest after the last subtraction; the last candidate then stands,
    // so there is always a result.
    const ReactionCatalogueItem *chosen = candidates.back();
    for (const ReactionCatalogueItem *item : candidates) {
        // With weights 1, 3 and 2 the draw lies between 0 and 6. A draw of 3.5 leaves 2.5 after
        // the first item and -0.5 after the second, so the second is chosen.
        draw -= item->choice_weight();
        if (draw < 0) {
            chosen = item;
            break;
        }
    }
    return {chosen->id, chosen->file_path, level, chosen->duration_ms};
}

std::optional<ReactionMatch> ReactionMatcher::remote_match(const QString &query, const QString &skin,
                                                           const QString &mode,
                                                           const ReactionMatchRequest &request) {
    const quint64 generation = m_api->generation();
    // Both snapshots are held until the search returns, because it works on references into them.
    const auto items = reaction_items();
    const auto states = remote_states();
    const RemoteReactionSearch::Result result =
        m_remote_search->search(query, skin, mode, request, *items, states->items,
                                [this, generation](const QString &id, const Json &item) {
                                    put_reaction_item_of(generation, id, item);
                                });
    if (result.outcome == RemoteReactionSearch::Outcome::Found)
        return result.match;
    // Only in "reaction" mode does a missing match settle the answer with a fallback animation. In
    // the other modes, and for any other outcome, the empty result sends match() on to the
    // packaged index. choose() changes the level to "P3-fallback" if no fallback id is enabled for
    // the skin, and throws if there is none at all.
    if (result.outcome == RemoteReactionSearch::Outcome::NoMatch && mode == QLatin1String("reaction"))
        return choose(m_index.fallback_ids(skin), skin, QStringLiteral("api-reaction-no-match"));
    return std::nullopt;
}

ReactionMatch ReactionMatcher::match(const QString &query, const QString &skin,
                                     const ReactionMatchRequest &request) {
    // A mode in the request wins over the one set for the matcher, for this call only.
    const QString mode = normalize_search_mode(request.mode.isEmpty() ? search_mode() : request.mode);
    if (!m_api_url.isEmpty()) {
        if (auto remote = remote_match(query, skin, mode, request))
            return *remote;
    }
    const QString normalized = normalize_reaction_query(query);
    // The first table that yields ids decides. If none of them is usable for the skin, choose()
    // goes straight to the fallback and the synonyms are not tried.
    if (QStringList ids = m_index.exact_ids(normalized); !ids.isEmpty())
        return choose(ids, skin, QStringLiteral("P0-exact"));
    if (QStringList ids = m_index.synonym_ids(normalized); !ids.isEmpty())
        return choose(ids, skin, QStringLiteral("P0-synonym"));
    return choose(m_index.fallback_ids(skin), skin, QStringLiteral("P3-fallback"));
}

ReactionMatch ReactionMatcher::match_state(const QString &state, const QString &skin) const {
    const QString key = skin + QChar('_') + state;
    const auto remote = remote_states();
    // The remote table is asked only for the joined key, such as "brown_busy"; the bare state is
    // tried only in the packaged index.
    if (const QStringList ids = remote->states.value(key); !ids.isEmpty()) {
        try {
            // The ids belong to the remote catalogue and must be resolved there. The local
            // `remote` keeps that catalogue alive during the call.
            return choose(ids, skin, QStringLiteral("api-state-") + state, &remote->items);
        } catch (const ReactionLookupError &) {
            // Nothing remote and no fallback either: the packaged state index may still have one.
        }
    }
    return choose(m_index.state_ids(skin, state), skin, QStringLiteral("state-") + state);
}

ReactionMatch ReactionMatcher::match_builtin_state_animation(const QString &reaction_id,
                                                             const QString &skin) const {
    const QString user_state = QStringLiteral("user-state");
    // The prefix marks a downloaded reaction. Only the cache is searched for it, so this call
    // never downloads, and the result keeps the prefixed id so that it equals the user's setting.
    if (reaction_id.startsWith(REACTION_CHOICE_PREFIX)) {
        if (auto path = cached_reaction_path(reaction_id.mid(REACTION_CHOICE_PREFIX.size())))
            return {reaction_id, *path, user_state, 0};
        throw ReactionLookupError(QStringLiteral("Custom state animation is not cached yet"));
    }
    // The skin has to match exactly and the file has to exist. A recommendation that fails either
    // test falls through to the catalogue rule below.
    if (const StateRecommendation *pick = find_state_recommendation(reaction_id);
        pick && pick->skin == skin && QFileInfo::exists(asset_path(pick->file_path)))
        return {reaction_id, pick->file_path, user_state, 0};
    if (builtin_state_animation_ids(skin).contains(reaction_id)) {
        const ReactionCatalogueItem *item = m_index.catalogue().find(reaction_id);
        // The enabled flag is not looked at: this is the user's own choice, not a random pick.
        if (item && item->skin == skin && QFileInfo::exists(resolved_asset(item->file_path)))
            return {reaction_id, item->file_path, user_state, 0};
    }
    throw ReactionLookupError(QStringLiteral("The selected built-in state GIF is unavailable"));
}

StateAnimationMatcher ReactionMatcher::state_matcher() const {
    // The returned function holds a bare `this`, so the matcher must outlive every copy of it.
    return [this](const QString &state, const QString &skin) -> std::optional<ReactionMatch> {
        try {
            return match_state(state, skin);
        } catch (const ReactionLookupError &) {
            return std::nullopt;
        }
    };
}

StateAnimationMatcher ReactionMatcher::builtin_state_animation_matcher() const {
    // This one also needs the matcher to outlive it. It turns a ValueError into an empty result
    // too, so the caller sees a single kind of failure.
    return [this](const QString &reaction_id, const QString &skin) -> std::optional<ReactionMatch> {
        try {
            return match_builtin_state_animation(reaction_id, skin);
        } catch (const ReactionLookupError &) {
            return std::nullopt;
        } catch (const ValueError &) {
            return std::nullopt;
        }
    };
}

Json ReactionMatcher::default_reactions(const QStringList &preferred_ids, const QString &skin,
                                        int limit) const {
    // The vectors below hold bare pointers into this map, so the snapshot must live until the
    // workers are done.
    const auto items = reaction_items();
    std::vector<std::pair<QString, const Json *>> chosen;
    QSet<QString> taken;
    for (const QString &id : preferred_ids) {
        auto found = items->constFind(id);
        // Preferred ids keep the order they were given in, and a repeated id is taken once.
        // Unknown ids and those of another skin are skipped.
        if (found != items->constEnd() && json_fits(*found, skin) && !taken.contains(id)) {
            taken.insert(id);
            chosen.emplace_back(id, &*found);
        }
    }
    std::vector<std::pair<QString, const Json *>> others;
    for (auto it = items->constBegin(); it != items->constEnd(); ++it) {
        if (!taken.contains(it.key()) && json_fits(it.value(), skin))
            others.emplace_back(it.key(), &it.value());
    }
    // Heavier items come first. The hash has no fixed order, so equal weights are settled by id:
    // weights 2, 5 and 5 with ids c, b and a give a, b, c.
    std::sort(others.begin(), others.end(), [](const auto &a, const auto &b) {
        const double wa = json_weight(*a.second), wb = json_weight(*b.second);
        if (wa != wb)
            return wa > wb;
        const QString ida = json_text(json_member(*a.second, "id")),
                      idb = json_text(json_member(*b.second, "id"));
        return (ida.isEmpty() ? a.first : ida) < (idb.isEmpty() ? b.first : idb);
    });
    chosen.insert(chosen.end(), others.begin(), others.end());
    if (limit < 0)
        limit = 0;
    // Cut before anything is fetched, so no file is downloaded for an item beyond the limit. Items
    // that fail later are not replaced.
    if (chosen.size() > size_t(limit))
        chosen.resize(size_t(limit));
    if (chosen.empty())
        return Json::array();

    // Fetching is I/O-bound; a small pool keeps a page quick without flooding the server.
    std::vector<std::optional<Json>> prepared(chosen.size());
    // Each index is handed out once, and a worker writes only to its own slot of `prepared`. That
    // needs no lock and keeps the order, whichever download ends first.
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < chosen.size(); i = next++) {
            // An exception that leaves a thread function ends the program, so a failed item has to
            // be caught inside the loop.
            try {
                // A copy, because the published map must not change; its file_path then becomes
                // the local path.
                Json item = *chosen[i].second;
                item["file_path"] = ustr(cache_remote_asset(item, AssetKind::Reaction));
                prepared[i] = std::move(item);
            } catch (const std::exception &) {
                // A reaction that cannot be had is left out; the page simply gets shorter.
            }
        }
    };
    const size_t pool_size = std::min<size_t>(4, chosen.size());
    std::vector<std::thread> pool;
    // Counting starts at 1 because the calling thread works as well: ten items use three extra
    // threads, a single item none.
    for (size_t i = 1; i < pool_size; ++i)
        pool.emplace_back(worker);
    worker();
    // The workers use local variables by reference, so they must all have ended before `prepared`
    // is read or the method returns.
    for (std::thread &thread : pool)
        thread.join();

    Json result = Json::array();
    for (auto &item : prepared) {
        if (item)
            result.push_back(std::move(*item));
    }
    return result;
}

std::optional<ReactionMatch> ReactionMatcher::reaction_by_id(const QString &reaction_id,
                                                             const QString &skin) const {
    const auto items = reaction_items();
    auto found = items->constFind(reaction_id);
    // Only items already in the manifest map are served. An unknown id, another skin and a failed
    // fetch all look the same to the caller.
    if (found == items->constEnd() || !json_fits(*found, skin))
        return std::nullopt;
    try {
        const QString path = cache_remote_asset(*found, AssetKind::Reaction);
        return ReactionMatch{reaction_id, path, QStringLiteral("manual-reaction"), json_duration(*found)};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Finds a cached file for the id and checks its content before returning it. When the manifest
// gives a full 64-digit digest, only a file with exactly that content is accepted; otherwise the
// 16 digits in the file's own name must match. A plain file that passes is encrypted on the way,
// so the returned path always ends in the cache suffix.
std::optional<QString> ReactionMatcher::cached_reaction_path(const QString &reaction_id) const {
    if (!is_cache_safe_id(reaction_id))
        return std::nullopt;
    QString digest;
    {
        const auto items = reaction_items();
        if (auto found = items->constFind(reaction_id); found != items->constEnd())
            digest = json_text(json_member(*found, "sha256")).toLower();
    }
    const bool full_digest = digest.size() == 64;
    // Id "cat" with a digest that starts with 0123456789abcdef looks for "cat-0123456789abcdef.";
    // without a full digest it looks for "cat-" and leaves the rest to the checks below.
    const QString prefix =
        full_digest ? reaction_id + QChar('-') + digest.left(16) + QChar('.') : reaction_id + QChar('-');

    const QDir dir(m_cache_dir);
    // QDir::Time puts the newest file first, so the most recent one that passes is returned.
    const QFileInfoList entries = dir.entryInfoList(
        {prefix + QChar('*')}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive, QDir::Time);
    static const QStringList extensions = {QStringLiteral("kezuenc"), QStringLiteral("webp"),
                                           QStringLiteral("gif")};
    for (const QFileInfo &info : entries) {
        const QString name = info.fileName();
        // QDir::Files also lists links to files, so links are dropped here.
        if (!name.startsWith(prefix) || info.isSymLink() || !info.isFile() ||
            !extensions.contains(info.suffix()))
            continue;
        // "<id>-<16 hex>.<ext>": without the rule an id that is a prefix of another id
        // ("cat" of "cat-fluffy") would pick up the other reaction's file.
        const QString stem = name.section(QChar('.'), 0, 0);
        // Asked for "cat", the file "cat-fluffy-0123456789abcdef.gif" leaves
        // "fluffy-0123456789abcdef", which is not 16 hex digits and is skipped.
        const QString name_digest = stem.mid(reaction_id.size() + 1);
        if (!is_hex16(name_digest))
            continue;
        try {
            const QByteArray content = read_asset(info.absoluteFilePath());
            const QString hash = sha256_hex(content);
            // Both digests are taken over the plain content, never over the encrypted bytes.
            const bool accepted = full_digest ? hash == digest : hash.left(16) == name_digest;
            if (!accepted)
                continue;
            if (name.endsWith(REACTION_CACHE_SUFFIX))
                return info.absoluteFilePath();
            // A plain "cat-0123456789abcdef.gif" becomes "cat-0123456789abcdef.gif.kezuenc". The
            // name up to the first dot stays the same, so the next call finds it by the same rule.
            return store_asset(info.absoluteFilePath(), content);
        } catch (const std::exception &) {
            // Unreadable or tampered: a fresh download will replace it.
        }
    }
    return std::nullopt;
}

QString ReactionMatcher::cache_remote_asset(const Json &item, AssetKind kind) const {
    // Failures leave here as exceptions; default_reactions and reaction_by_id turn them into a
    // missing item.
    return m_fetcher->cache(item, kind == AssetKind::State ? ReactionAssetFetcher::Kind::State
                                                           : ReactionAssetFetcher::Kind::Reaction);
}

} // namespace lintor

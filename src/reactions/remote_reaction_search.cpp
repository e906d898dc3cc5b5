/*
 * Asks the server which reaction suits a message and takes the first usable result in the server's
 * order. Reaction mode posts twice, the second request carrying the query parsed by the first;
 * other modes make a single GET. A result is tried as a reaction to download, in reaction mode
 * only, and then as an entry of the remote catalogue. A standard exception from the requests gives
 * the default Result, which is Failed, whereas an answer walked without a hit gives NoMatch.
 */
#include "reactions/remote_reaction_search.h"

#include "common/protocol.h"
#include "reactions/reaction_api.h"
#include "reactions/reaction_asset_fetcher.h"
#include "reactions/reaction_matcher.h"
#include "reactions/reaction_page_search.h"

namespace lintor {
namespace {

// Results read from one answer; the server is asked for 3 (reaction mode) or 60.
constexpr int MAX_RESULTS_READ = 60;
constexpr int MAX_RECENT_MESSAGES = 5;

// Anything but "brown" gets "brown" as its partner.
QString other_skin(const QString &skin) {
    return skin == QLatin1String("brown") ? QStringLiteral("white") : QStringLiteral("brown");
}

bool fits(const Json &item, const QString &skin) {
    const QString item_skin = json_text(json_member(item, "skin"));
    return item_skin == skin || item_skin == QLatin1String("pair");
}

int duration_of(const Json &item) {
    const Json &duration = json_member(item, "duration_ms");
    if (!duration.is_number())
        return 2500;
    // Clamped before the cast, as converting a value outside the range of int would be undefined.
    // A negative duration becomes 0.
    return int(std::clamp(duration.get<double>(), 0.0, 2147483647.0));
}

// Only {"role", "content"} texts go out as context, the last five.
Json recent_context(const Json &recent) {
    Json context = Json::array();
    if (!recent.is_array())
        return context;
    // The size test keeps the unsigned subtraction from wrapping: 8 messages start at index 3 and
    // send 3 to 7, while 4 messages start at 0.
    const size_t first = recent.size() > MAX_RECENT_MESSAGES ? recent.size() - MAX_RECENT_MESSAGES : 0;
    for (size_t i = first; i < recent.size(); ++i) {
        const Json &entry = recent[i];
        context.push_back(Json{{"role", ustr(json_text(json_member(entry, "role")))},
                               {"content", ustr(json_text(json_member(entry, "content")))}});
    }
    return context;
}

} // namespace

RemoteReactionSearch::RemoteReactionSearch(const ReactionApi &api, const ReactionAssetFetcher &fetcher)
    : m_api(api), m_fetcher(fetcher) {}

RemoteReactionSearch::Result
RemoteReactionSearch::search(const QString &text, const QString &skin, const QString &mode,
                             const ReactionMatchRequest &request, const QHash<QString, Json> &reactions,
                             const ReactionCatalogue &remote_items, const Cached &on_cached) const {
    if (m_api.base().isEmpty())
        return {};
    const bool reaction_mode = mode == QLatin1String("reaction");
    Json answer;
    try {
        if (reaction_mode) {
            // A token given with the request wins over the API's own, and both posts use the same
            // one.
            const std::optional<QString> token = request.token ? request.token : m_api.token();
            const Json parse_body{{"trace_id", ustr(new_message_id())},
                                  {"message_id", ustr(request.message_id)},
                                  {"conversation_id", request.conversation_id},
                                  {"message", ustr(text)},
                                  {"sender", ustr(skin_role_name(skin))},
                                  {"partner", ustr(skin_role_name(other_skin(skin)))},
                                  {"recent_messages", recent_context(request.recent_messages)}};
            const Json parsed =
                m_api.post(QStringLiteral("/api/meme/reaction-search/parse"), parse_body, token);
            const Json &query = json_member(parsed, "query");
            // Without a query object there is nothing to search with. The default result says
            // Failed rather than NoMatch, which leaves the choice to local matching.
            if (!query.is_object())
                return {};
            Json search_body{{"query", query}, {"limit", 3}};
            // Passed on only when the parse answer holds it as text; the id made for parse_body is
            // not put in its place.
            if (const Json &trace = json_member(parsed, "trace_id"); trace.is_string())
                search_body["trace_id"] = trace;
            answer = m_api.post(QStringLiteral("/api/meme/reaction-search"), search_body, token);
        } else {
            answer = m_api.get(QStringLiteral("/api/meme/search"),
                               {{QStringLiteral("q"), text},
                                {QStringLiteral("limit"), QStringLiteral("60")},
                                {QStringLiteral("mode"), mode}});
        }
    } catch (const std::exception &) {
        return {};
    }

    const Json &results = json_member(answer, "results");
    int walked = 0;
    if (results.is_array()) {
        for (const Json &result : results) {
            // Counts entries that are not objects as well, so a long list of junk also ends after
            // 60.
            if (++walked > MAX_RESULTS_READ)
                break;
            if (!result.is_object())
                continue;
            const QString id = json_text(json_member(result, "id"));
            if (reaction_mode && !id.isEmpty() && result.contains("sha256")) {
                // The known manifest entry is the base and the server's fields override it. If the
                // manifest says "brown" and the result has no skin, "brown" stays; if the result
                // says "pair", "pair" wins.
                Json merged = reactions.value(id, Json::object());
                if (!merged.is_object())
                    merged = Json::object();
                for (const auto &[key, value] : result.items())
                    merged[key] = value;
                if (fits(merged, skin)) {
                    try {
                        // The match needs the local path, so the file is cached before anything is
                        // returned. A standard exception here or in on_cached sends this same
                        // result on to the catalogue lookup below.
                        const QString path = m_fetcher.cache(merged, ReactionAssetFetcher::Kind::Reaction);
                        if (on_cached)
                            on_cached(id, merged);
                        return {Outcome::Found,
                                ReactionMatch{id, path, QStringLiteral("api-reaction"), duration_of(merged)}};
                    } catch (const std::exception &) {
                        // The next result may be obtainable.
                    }
                }
            }
            // Reached in the other modes, and in reaction mode when the result lacked an id or
            // sha256, did not fit the skin or could not be cached. A client_meme_id takes the
            // place of the id whenever it is present.
            const QString catalogue_id =
                result.contains("client_meme_id") ? json_text(result["client_meme_id"]) : id;
            if (const ReactionCatalogueItem *item = remote_items.find(catalogue_id);
                item && item->enabled && item->fits(skin))
                return {Outcome::Found, ReactionMatch{item->id, item->file_path,
                                                      QStringLiteral("api-") + mode, item->duration_ms}};
        }
    }
    // Also the outcome when the answer holds no list of results.
    return {Outcome::NoMatch, std::nullopt};
}

} // namespace lintor

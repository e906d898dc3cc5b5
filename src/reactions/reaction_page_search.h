#pragma once

#include "common/json.h"

#include <QString>

#include <functional>
#include <stop_token>

namespace lintor {

class ReactionApi;
class ReactionAssetFetcher;

struct ReactionPageQuery {
    QString query;
    QString skin;
    int page = 1;
    int page_size = 8;
    bool strict_skin = false;
    QString feed; // "new" for the release feed
    // Asked for by a picker that no longer wants the page: the request and the downloads end
    // soon, the candidates not yet begun are left out, and what comes back is not to be shown.
    std::stop_token stop;
};

// One page of the picker from the server (endpoint 5), its files fetched at most four at a time
// into the cache. The page is a map: "items", "total", "page", "pages", and as applies
// "partial", "release_title", "release_id", "login_required", "request_failed" and
// "invalid_items" (how many of the answer's entries were junk and left out).
//
// `on_progress` first receives every candidate marked "loading", then the page again after each
// download with that slot ready or marked "failed" (and "partial": true); it runs on the calling
// thread, never on the download threads. `on_cached(id, item)` is told each reaction that was
// cached, from the download threads. Network trouble never throws: it shows in the page.
class ReactionPageSearch {
public:
    static constexpr int MAX_PAGE_SIZE = 8;
    static constexpr int MAX_PARALLEL_DOWNLOADS = 4;

    using Progress = std::function<void(const Json &page)>;
    using Cached = std::function<void(const QString &id, const Json &item)>;

    ReactionPageSearch(const ReactionApi &api, const ReactionAssetFetcher &fetcher);

    Json find(const ReactionPageQuery &query, const Progress &on_progress = {},
              const Cached &on_cached = {}) const;

private:
    const ReactionApi &m_api;
    const ReactionAssetFetcher &m_fetcher;
};

// The role name of a skin in the server's texts: "布布" (brown), "一二" (white).
QString skin_role_name(const QString &skin);

} // namespace lintor

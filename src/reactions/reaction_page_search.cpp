/*
 * Asks the server for one page of reactions, drops entries that are malformed or of the wrong
 * skin, and has a small pool of threads fetch the files of the rest. The searching thread alone
 * builds and reports pages: the pool hands its results over through a locked queue, tagged with
 * their slot number, so the page keeps the server's order whatever order the downloads end in. A
 * failed request yields an empty page with a flag, while a failed download costs only its own
 * slot.
 */
#include "reactions/reaction_page_search.h"

#include "reactions/reaction_api.h"
#include "reactions/reaction_asset_fetcher.h"

#include <QMutex>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

namespace lintor {
namespace {

// Far more than the server's library; a total beyond it is junk and counts as this.
constexpr qint64 MAX_TOTAL = 1000000;

// Works in double so that a huge total is capped before the cast, which would be undefined beyond
// the range of qint64: 5e20 becomes 1000000. A fraction is cut off, so 17.9 becomes 17.
qint64 answer_total(const Json &answer) {
    const Json &total = json_member(answer, "total");
    if (!total.is_number())
        return 0;
    const double value = total.get<double>();
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return qint64(std::min<double>(value, MAX_TOTAL));
}

// Rounds up: 17 reactions at 8 a page give (17 + 7) / 8 = 3. A total of 0 still makes one page.
int page_count(qint64 total, int page_size) {
    return int(std::max<qint64>(1, (total + page_size - 1) / page_size));
}

// An id may come as text or as a whole number; an empty text counts as no id.
bool has_id(const Json &item) {
    const Json &id = json_member(item, "id");
    return (id.is_string() && !id.get<std::string>().empty()) || id.is_number_integer();
}

bool eligible(const Json &item, const ReactionPageQuery &query) {
    const QString skin = json_text(json_member(item, "skin"));
    if (!query.strict_skin)
        return skin == query.skin || skin == QLatin1String("pair");
    // In strict mode a characters list overrides the item's skin: for "brown" only a list holding
    // just "布布" passes, so a sticker of both is refused even if its skin says "brown". Without a
    // list the skin has to match exactly, and "pair" is no longer enough.
    const Json &characters = json_member(item, "characters");
    if (characters.is_array())
        return characters.size() == 1 && characters[0].is_string() &&
               qstr(characters[0].get<std::string>()) == skin_role_name(query.skin);
    return skin == query.skin;
}

Json empty_page(int page) {
    return Json{{"items", Json::array()}, {"total", 0}, {"page", page}, {"pages", 1}};
}

// Finished downloads, handed from the pool's threads to the searching thread.
class Completions {
public:
    void push(size_t slot, std::optional<Json> item) {
        QMutexLocker locker(&m_lock);
        m_done.emplace_back(slot, std::move(item));
        m_ready.wakeOne();
    }
    std::pair<size_t, std::optional<Json>> pop() {
        QMutexLocker locker(&m_lock);
        // Tested in a loop, as a wait may return without an item having been pushed.
        while (m_done.empty())
            m_ready.wait(&m_lock);
        auto next = std::move(m_done.front());
        m_done.pop_front();
        return next;
    }

private:
    QMutex m_lock;
    QWaitCondition m_ready;
    std::deque<std::pair<size_t, std::optional<Json>>> m_done;
};

} // namespace

QString skin_role_name(const QString &skin) {
    if (skin == QLatin1String("brown"))
        return QStringLiteral("布布");
    if (skin == QLatin1String("white"))
        return QStringLiteral("一二");
    return {};
}

ReactionPageSearch::ReactionPageSearch(const ReactionApi &api, const ReactionAssetFetcher &fetcher)
    : m_api(api), m_fetcher(fetcher) {}

Json ReactionPageSearch::find(const ReactionPageQuery &query, const Progress &on_progress,
                              const Cached &on_cached) const {
    const int page = std::max(1, query.page);
    if (m_api.require_login() && !m_api.token()) {
        Json result = empty_page(page);
        result["login_required"] = true;
        return result;
    }
    if (m_api.base().isEmpty())
        return empty_page(1);

    const int page_size = std::clamp(query.page_size, 1, MAX_PAGE_SIZE);
    // Widened before multiplying, so that a large page number cannot overflow an int. Page 3 at 8
    // a page starts at offset 16.
    const qint64 offset = qint64(page - 1) * page_size;
    QueryParameters parameters = {{QStringLiteral("q"), query.query},
                                  {QStringLiteral("skin"), query.skin},
                                  {QStringLiteral("limit"), QString::number(page_size)}};
    if (!query.feed.isEmpty())
        parameters << qMakePair(QStringLiteral("feed"), query.feed);
    if (query.strict_skin)
        parameters << qMakePair(QStringLiteral("strict_skin"), QStringLiteral("1"));
    if (m_api.token())
        parameters << qMakePair(QStringLiteral("download_grants"), QStringLiteral("1"));
    if (offset != 0)
        parameters << qMakePair(QStringLiteral("offset"), QString::number(offset));

    Json answer;
    try {
        answer = m_api.get(QStringLiteral("/api/meme/reaction-picker"), parameters, 10, 1, query.stop);
    } catch (const std::exception &) {
        Json result = empty_page(page);
        result["request_failed"] = true;
        return result;
    }

    std::vector<Json> candidates;
    int invalid = 0;
    const Json &items = json_member(answer, "items");
    if (items.is_array()) {
        for (const Json &item : items) {
            // The limit counts accepted candidates, so skipped entries do not use up the page.
            // Entries after the page is full are not looked at, nor counted as invalid.
            if (int(candidates.size()) >= page_size)
                break;
            if (!item.is_object() || !has_id(item)) {
                ++invalid;
                continue;
            }
            // An entry of the wrong skin is left out without being counted as invalid, since it is
            // well formed.
            if (eligible(item, query))
                candidates.push_back(item);
        }
    } else if (!items.is_null()) {
        // A value that is neither a list nor null counts as one invalid item, and the search goes
        // on with no candidates.
        ++invalid;
    }

    const qint64 total = answer_total(answer);
    auto finish = [&](Json result) {
        if (!query.feed.isEmpty()) {
            result["release_title"] = ustr(json_text(json_member(answer, "title")));
            result["release_id"] = ustr(json_text(json_member(answer, "release_id")));
        }
        if (invalid > 0)
            result["invalid_items"] = invalid;
        return result;
    };

    // Slot n stands for candidates[n] throughout: first as a loading copy, then as the finished or
    // failed one.
    Json page_slots = Json::array();
    for (const Json &candidate : candidates) {
        Json loading = candidate;
        loading["loading"] = true;
        page_slots.push_back(std::move(loading));
    }
    auto progress_page = [&] {
        return finish(Json{{"items", page_slots},
                           {"total", total},
                           {"page", page},
                           {"pages", page_count(total, page_size)},
                           {"partial", true}});
    };
    if (on_progress)
        on_progress(progress_page());
    // With nothing to download the final page follows at once and keeps the server's total.
    if (candidates.empty())
        return finish(Json{{"items", Json::array()},
                           {"total", total},
                           {"page", page},
                           {"pages", page_count(total, page_size)}});

    // The page's files come at most four at a time over the matcher's one kept-alive pool.
    Completions completions;
    std::atomic<size_t> next{0};
    auto download = [&] {
        // The atomic counter gives each index to just one thread. With 6 candidates and four
        // threads, 0 to 3 go out first, then 4 and 5 to whichever threads come back first; an
        // index of 6 or more ends a thread.
        for (size_t i = next++; i < candidates.size(); i = next++) {
            std::optional<Json> prepared;
            // A stopped page still reports every slot, so the searching thread is not left waiting.
            if (query.stop.stop_requested()) {
                completions.push(i, std::nullopt);
                continue;
            }
            try {
                Json item = candidates[i];
                item["file_path"] = ustr(m_fetcher.cache(item, ReactionAssetFetcher::Kind::Reaction,
                                                         item.contains("download_url"), query.stop));
                // Called while the item is still whole, before it is moved away. A standard
                // exception from the callback is caught below like a failed download, so it fails
                // the slot too.
                if (on_cached)
                    on_cached(json_text(item["id"]), item);
                prepared = std::move(item);
            } catch (const std::exception &) {
                // The slot shows as failed and is left out of the final page.
            }
            completions.push(i, std::move(prepared));
        }
    };
    const size_t pool_size = std::min<size_t>(MAX_PARALLEL_DOWNLOADS, candidates.size());
    std::vector<std::thread> pool;
    pool.reserve(pool_size);
    for (size_t i = 0; i < pool_size; ++i)
        pool.emplace_back(download);

    std::vector<std::optional<Json>> prepared(candidates.size());
    // One pop per candidate, which relies on each index being pushed exactly once, whether it
    // succeeded, failed or was stopped. A missing push would leave pop() waiting for ever.
    for (size_t done = 0; done < candidates.size(); ++done) {
        auto [slot, item] = completions.pop();
        if (item) {
            page_slots[slot] = *item;
        } else {
            Json failed = candidates[slot];
            failed["failed"] = true;
            page_slots[slot] = std::move(failed);
        }
        // Moved only after page_slots has taken its copy.
        prepared[slot] = std::move(item);
        if (on_progress)
            on_progress(progress_page());
    }
    // The threads use this function's locals by reference, so they have to end before it returns.
    for (std::thread &thread : pool)
        thread.join();

    Json ready = Json::array();
    for (auto &item : prepared) {
        if (item)
            ready.push_back(std::move(*item));
    }
    // A server total below what was fetched is raised, so a total of 0 with 3 ready items is
    // reported as 3.
    const qint64 final_total = std::max<qint64>(qint64(ready.size()), total);
    return finish(Json{{"items", std::move(ready)},
                       {"total", final_total},
                       {"page", page},
                       {"pages", page_count(final_total, page_size)}});
}

} // namespace lintor

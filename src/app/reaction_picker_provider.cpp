/*
 * Turns a request for a page of reactions into a ReactionPage, from the matcher, the store or the
 * built-in reactions, depending on the view and on whether an account is known. A request from a
 * loader thread passes through gated(), which counts it in the shared gate and turns an exception
 * into a failed page. It then works on its own copy of the session snapshot, so the Session object
 * is left to the favourite toggle on the GUI thread. The destructor relies on the gate: it
 * detaches the provider first and then waits for the calls still inside.
 */
#include "app/reaction_picker_provider.h"

#include "app/account.h"
#include "app/app_texts.h"
#include "app/reaction_provider_gate.h"
#include "app/reaction_session_snapshot.h"
#include "app/session.h"
#include "pet/pet_window.h"
#include "reactions/reaction_matcher.h"
#include "reactions/reaction_page_search.h"
#include "reactions/trial_reactions.h"
#include "store/local_store.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace lintor {
namespace {

constexpr int PAGE_SIZE = ReactionPage::PAGE_SIZE;

// Rounds up, and counts an empty list as one page so that clamping to 1..pages stays valid. With a
// page size of 10, 21 items give (21 + 9) / 10 = 3 pages, while 0 items give 0, raised to 1.
int page_count(qsizetype count) {
    return int(std::max<qsizetype>(1, (count + PAGE_SIZE - 1) / PAGE_SIZE));
}

// One page of an already known list of picker items.
ReactionPage local_page(const Json &items, int page) {
    const int pages = page_count(qsizetype(items.size()));
    // A page outside the range shows the nearest existing one, and the result reports that page
    // instead of the requested one. With a page size of 10 and 21 items, page 7 becomes 3, the
    // copy starts at index 20 and one item is shown.
    const int current = std::clamp(page, 1, pages);
    Json shown = Json::array();
    for (size_t i = size_t(current - 1) * PAGE_SIZE; i < items.size() && shown.size() < PAGE_SIZE; ++i)
        shown.push_back(items[i]);
    return ReactionPage::from_json(Json{{"items", shown}, {"page", current}, {"pages", pages}});
}

// The matcher's pages and their progress, read once into the picker's record.
std::function<void(const Json &)>
read_progress(const std::function<void(const ReactionPage &)> &on_progress) {
    // An empty callback stays empty. Wrapped in the lambda below it would look callable, and the
    // first progress report would then throw.
    if (!on_progress)
        return {};
    // The callback is captured by copy because the returned function may outlive the reference it
    // was made from.
    return [on_progress](const Json &page) {
        on_progress(ReactionPage::from_json(page));
    };
}

} // namespace

ReactionPickerProvider::ReactionPickerProvider(ReactionMatcher &matcher, LocalStore &store,
                                               const Session &session,
                                               const ReactionSessionSnapshot &snapshot, PetWindow *pet)
    : m_matcher(matcher), m_store(store), m_session(session), m_snapshot(snapshot), m_pet(pet),
      m_gate(std::make_shared<ReactionProviderGate>()) {
    // The lambda holds its own reference to the gate. A copy of it called after this object is
    // gone still finds a live, shut gate and returns before the inner lambda uses `this`.
    m_pet->set_reaction_provider([this,
                                  gate = m_gate](const ReactionRequest &request, const QString &skin,
                                                 const std::function<void(const ReactionPage &)> &progress,
                                                 std::stop_token stop) {
        return gated(gate, [&] { return reaction_picker_results(request, skin, progress, std::move(stop)); });
    });
    m_pet->enable_reaction_favorites([this](const QString &id) { return reaction_is_favorite(id); },
                                     [this](const QString &id) { return toggle_reaction_favorite(id); });
}

// Static, with the gate passed in, so that a refused call reads no member of an object that may
// already be destroyed. The work runs synchronously inside this call, which is why callers can
// pass lambdas that capture by reference.
template <typename Provide>
ReactionPage ReactionPickerProvider::gated(const std::shared_ptr<ReactionProviderGate> &gate,
                                           Provide &&provide) {
    if (!gate->enter())
        return ReactionPage{};
    ReactionPage result;
    try {
        result = provide();
    } catch (const std::exception &) {
        result = ReactionPage{};
        result.failure = ReactionPageFailure::request_failed;
    }
    // Reached after a result as well as after a caught exception. An enter() without its leave()
    // would keep the count above zero and make shut() wait forever.
    gate->leave();
    return result;
}

AvatarSearchProvider ReactionPickerProvider::avatar_search() {
    return [this, gate = m_gate](const QString &query, int page_number,
                                 const std::function<void(const ReactionPage &)> &progress,
                                 std::stop_token stop) {
        return gated(gate,
                     [&] { return avatar_reaction_results(query, page_number, progress, std::move(stop)); });
    };
}

ReactionPage
ReactionPickerProvider::avatar_reaction_results(const QString &query, int page,
                                                const std::function<void(const ReactionPage &)> &on_progress,
                                                std::stop_token stop) {
    // One copy serves the whole call, so token, account and role come from the same session even
    // if the user signs out meanwhile.
    const ReactionSessionSnapshot::State session = m_snapshot.read();
    if (!session.token || session.account_id.isEmpty()) {
        ReactionPage signed_out;
        signed_out.failure = ReactionPageFailure::login_required;
        return signed_out;
    }
    const QString text = query.trimmed();
    ReactionPageQuery search{text.isEmpty() ? QStringLiteral("可爱") : text, session.own_role, page,
                             PAGE_SIZE, true};
    search.stop = std::move(stop);
    return ReactionPage::from_json(m_matcher.find_reaction_page(search, read_progress(on_progress)));
}

ReactionPickerProvider::~ReactionPickerProvider() {
    // The provider is removed before the gate is shut, so the pet no longer holds it while the
    // destructor waits. The members are destroyed only after this body ends, so calls still inside
    // can go on using them until they leave.
    m_pet->set_reaction_provider({});
    m_gate->shut();
}

ReactionPage
ReactionPickerProvider::reaction_picker_results(const ReactionRequest &request, const QString &skin,
                                                const std::function<void(const ReactionPage &)> &on_progress,
                                                std::stop_token stop) {
    // Picks the source in order: guest, favourites, releases, non-blank search, and last the
    // default view. The guest test comes first because the favourites below need an account id.
    const ReactionSessionSnapshot::State session = m_snapshot.read();
    const int page = request.page;
    // A blank search is the frequent view, as an empty search field is.
    const bool search = request.view == ReactionView::search && !request.query.trimmed().isEmpty();
    if (!session.token || session.account_id.isEmpty()) {
        // A guest has the built-in reactions; favourites and releases need an account.
        ReactionPage result;
        if (request.view == ReactionView::frequent || request.view == ReactionView::search)
            result = local_page(trial_reactions(request.query), page);
        // Set after local_page(), which replaces the whole result. A guest's page can thus carry
        // items and the login-required failure together.
        result.failure = ReactionPageFailure::login_required;
        return result;
    }
    if (request.view == ReactionView::favourites)
        return favorites_page(session.account_id, skin, page, stop);
    if (request.view == ReactionView::releases) {
        ReactionPageQuery query{QString(), skin, page, PAGE_SIZE, false, QStringLiteral("new")};
        query.stop = std::move(stop);
        return ReactionPage::from_json(m_matcher.find_reaction_page(query, read_progress(on_progress)));
    }
    if (search) {
        ReactionPageQuery query{request.query, skin, page, PAGE_SIZE};
        query.stop = std::move(stop);
        ReactionPage result =
            ReactionPage::from_json(m_matcher.find_reaction_page(query, read_progress(on_progress)));
        // The server is out of reach: the packaged reactions still answer, played on the own pet.
        if (result.failure == ReactionPageFailure::request_failed) {
            result = local_page(trial_reactions(request.query), page);
            // The fallback page replaced the server's answer and its failure with it, so the
            // failure is put back: the picker gets usable items and still learns that the request
            // failed.
            result.failure = ReactionPageFailure::request_failed;
        }
        return result;
    }

    QStringList preferred;
    try {
        preferred = m_store.frequent_reaction_ids(session.account_id, PAGE_SIZE);
    } catch (const std::exception &) {
        // Without the use counts the default list is ordered by weight alone.
    }
    // The default view is a single page: the requested page number is not used here, and the
    // answer reports page 1 of 1.
    Json items = m_matcher.default_reactions(preferred, skin, PAGE_SIZE);
    // Without a partner, or without anything from the server (unreachable, or no library yet),
    // the built-in reactions fill the default view.
    if (items.empty()) {
        const Json builtin = trial_reactions();
        for (size_t i = 0; i < builtin.size() && items.size() < PAGE_SIZE; ++i)
            items.push_back(builtin[i]);
    }
    return ReactionPage::from_json(Json{{"items", items}, {"page", 1}, {"pages", 1}});
}

// Builds the tiles of one page from the stored rows, then fills in their files by download before
// returning. A store error fails the whole page, while a download error marks just its own tile.
ReactionPage ReactionPickerProvider::favorites_page(const QString &account_id, const QString &skin, int page,
                                                    const std::stop_token &stop) {
    QList<StoreRow> rows;
    try {
        rows = m_store.favorite_reactions(account_id, skin);
    } catch (const std::exception &) {
        ReactionPage failed;
        failed.failure = ReactionPageFailure::request_failed;
        return failed;
    }
    const int pages = page_count(rows.size());
    const int current = std::clamp(page, 1, pages);
    ReactionPage result;
    result.page = current;
    result.pages = pages;
    for (qsizetype i = qsizetype(current - 1) * PAGE_SIZE; i < rows.size() && result.items.size() < PAGE_SIZE;
         ++i) {
        ReactionItem item;
        item.id = rows[i].value(QStringLiteral("meme_id")).toString();
        item.skin = rows[i].value(QStringLiteral("skin")).toString();
        result.items.push_back(std::move(item));
    }
    // Favourites are fetched at most four at a time, like a page from the server.
    std::atomic<size_t> next{0};
    // Each worker takes the next free index from the atomic counter, so no two threads write the
    // same item and the list needs no lock. The list must not grow or shrink while workers run,
    // since they hold references into it.
    auto fetch = [&] {
        for (size_t i = next++; i < result.items.size(); i = next++) {
            ReactionItem &item = result.items[i];
            try {
                item.file_path = m_matcher.download_reaction(item.id, stop);
            } catch (const std::exception &) {
                // Caught inside the worker because an exception leaving a thread's function would
                // end the program. The worker then goes on with the next tile.
                item.state = ReactionItem::State::failed;
            }
        }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread is a worker too. Ten items start 3 threads and make
    // 4 workers; 3 items start 2; with none or one, no thread is started.
    for (size_t i = 1; i < std::min<size_t>(4, result.items.size()); ++i)
        pool.emplace_back(fetch);
    fetch();
    // The workers use `next`, `result` and `stop` by reference, so they must have ended before
    // this function returns.
    for (std::thread &thread : pool)
        thread.join();
    return result;
}

bool ReactionPickerProvider::reaction_is_favorite(const QString &reaction_id) {
    const QString account_id = m_snapshot.read().account_id;
    if (account_id.isEmpty())
        return false;
    // A store that fails or stays busy past the wait reads as "not a favourite"; the error goes no
    // further.
    try {
        return m_store.with_lock_wait(LocalStore::GUI_WAIT,
                                      [&] { return m_store.reaction_is_favorite(account_id, reaction_id); });
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<bool> ReactionPickerProvider::toggle_reaction_favorite(const QString &reaction_id) {
    if (!m_session.signed_in() || reaction_id.startsWith(TRIAL_REACTION_PREFIX))
        return std::nullopt;
    // The tile must be on show, because the skin saved with the favourite is taken from it.
    const ReactionItem *found = m_pet->shown_reaction(reaction_id);
    if (!found || found->state == ReactionItem::State::loading)
        return std::nullopt;
    const QString account_id = m_session.account()->own_id_text();
    QString skin = found->skin;
    // A tile without a skin of its own is stored under the pet's current skin.
    if (skin.isEmpty())
        skin = skin_text(m_pet->own_skin());
    try {
        // The current mark is read and its opposite written in one callback, and the returned
        // value is the new state: a marked reaction gives false, an unmarked one true.
        return m_store.with_lock_wait(LocalStore::GUI_WAIT, [&] {
            const bool favorite = !m_store.reaction_is_favorite(account_id, reaction_id);
            m_store.set_reaction_favorite(account_id, reaction_id, skin, favorite);
            return favorite;
        });
    } catch (const std::exception &) {
        m_pet->show_notice(FAVORITE_NOT_SAVED.text, FAVORITE_NOT_SAVED.duration_ms);
        return std::nullopt;
    }
}

} // namespace lintor

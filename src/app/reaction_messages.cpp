/*
 * Ties the matcher, the local store, the session and the pet window together so that reactions can
 * be browsed, sent, received and chosen automatically. Picker requests enter through a gated
 * provider and work on a copied session snapshot, while GUI actions read the session directly.
 * Network and matcher work goes to background jobs that capture the token they started with, and
 * their completions compare it with the current one before touching the pet or the chat page.
 * Release state moves from a refresh to an unread mark and then to a notice that is retried until
 * the pet accepts it. session_began must fill the snapshot before refreshes and picker calls can
 * act for an account.
 */
#include "app/reaction_messages.h"

#include "app/account.h"
#include "app/app_texts.h"
#include "app/message_pump.h"
#include "app/session.h"
#include "app/settings.h"
#include "common/background_job.h"
#include "common/client_config.h"
#include "common/protocol.h"
#include "common/validators.h"
#include "net/api_client.h"
#include "pet/pet_window.h"
#include "reactions/reaction_matcher.h"
#include "reactions/reaction_page_search.h"
#include "reactions/trial_reactions.h"
#include "store/local_store.h"
#include "windows/chat_page.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace lintor {
namespace {

Q_LOGGING_CATEGORY(lcReactions, "lintor.reactions")

constexpr int PAGE_SIZE = ReactionPage::PAGE_SIZE;

// Rounds up, so PAGE_SIZE + 1 entries need 2 pages. An empty list still counts as 1 page, which
// keeps the lower bound of the callers' clamp from exceeding the upper one.
int page_count(qsizetype count) {
    return int(std::max<qsizetype>(1, (count + PAGE_SIZE - 1) / PAGE_SIZE));
}

// One page of an already known list of picker items.
ReactionPage local_page(const Json &items, int page) {
    const int pages = page_count(qsizetype(items.size()));
    // A page number outside the list is pulled to the nearest end: page 9 of 3 shows page 3, and
    // page 0 shows page 1.
    const int current = std::clamp(page, 1, pages);
    Json shown = Json::array();
    // Pages count from 1 and indexes from 0, so page 2 starts at index PAGE_SIZE. An empty list
    // skips the loop and yields an empty page 1 of 1.
    for (size_t i = size_t(current - 1) * PAGE_SIZE; i < items.size() && shown.size() < PAGE_SIZE; ++i)
        shown.push_back(items[i]);
    return ReactionPage::from_json(Json{{"items", shown}, {"page", current}, {"pages", pages}});
}

// The matcher's pages and their progress, read once into the picker's record.
std::function<void(const Json &)>
read_progress(const std::function<void(const ReactionPage &)> &on_progress) {
    // An empty callback stays empty instead of being wrapped, because the wrapper would throw as
    // soon as it called an empty target.
    if (!on_progress)
        return {};
    return [on_progress](const Json &page) {
        on_progress(ReactionPage::from_json(page));
    };
}

// Malformed text and valid JSON that is not an object both become an empty object, so callers can
// look up a member without checking the content first.
Json parsed_object(const QString &content) {
    auto parsed = parse_json(content);
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

// Message content comes from outside this class, so an id that asset_id refuses with an exception
// is reported as no id. Callers then have a single failure case to handle.
std::optional<QString> reaction_id_of(const QString &content) {
    try {
        return asset_id(json_member(parsed_object(content), REACTION_ID_KEY));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString role_name(const QString &skin, const QString &otherwise) {
    const QString name = skin_role_name(skin);
    return name.isEmpty() ? otherwise : name;
}

// The newline keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would give
// the same key. Including the token separates a download begun in an earlier session from one for
// the same message in the current session.
QString chat_download_key(const QString &token, const QString &message_id) {
    return token + QChar('\n') + message_id;
}

} // namespace

ReactionMessages::ReactionMessages(ReactionMatcher &matcher, const ApiClient &api, LocalStore &store,
                                   Settings &settings, Session &session, MessagePump &messages,
                                   PetWindow *pet, Timing timing, QObject *parent)
    : QObject(parent), m_matcher(matcher), m_api(api), m_store(store), m_settings(settings),
      m_session(session), m_messages(messages), m_pet(pet), m_timing(timing),
      m_refresh_timer(new QTimer(this)), m_notice_timer(new QTimer(this)),
      m_language_driven(settings.language_driven_enabled()) {
    // Both timers are only configured here. start() sets the refresh timer going, and the notice
    // timer runs only while an announcement waits for another try.
    m_refresh_timer->setInterval(m_timing.refresh_interval_ms);
    connect(m_refresh_timer, &QTimer::timeout, this, &ReactionMessages::refresh_reaction_catalog);
    m_notice_timer->setInterval(m_timing.notice_retry_ms);
    connect(m_notice_timer, &QTimer::timeout, this, &ReactionMessages::try_reaction_release_notice);

    // A 401 seen by a download on any thread reaches the GUI thread as a signal.
    QPointer<ReactionMessages> self(this);
    m_matcher.set_auth_expired([self](const QString &token) {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self, token] {
                    if (self)
                        emit self->session_expired(token);
                },
                Qt::QueuedConnection);
    });

    m_pet->set_automatic_reactions(m_language_driven);
    // The gate is captured as a shared pointer of its own, so a provider call that begins after
    // this object is gone still finds a live gate, sees it closed and returns an empty page
    // without using this.
    m_pet->set_reaction_provider(
        [this, gate = m_gate](const ReactionRequest &request, const QString &skin,
                              const std::function<void(const ReactionPage &)> &progress,
                              std::stop_token stop) {
            {
                // Testing closed and raising running happen under one lock. Otherwise the
                // destructor could see a count of zero between the two steps and finish while a
                // call was about to enter.
                QMutexLocker locker(&gate->lock);
                if (gate->closed)
                    return ReactionPage{};
                ++gate->running;
            }
            ReactionPage result;
            try {
                // Exceptions are turned into a failed page so that control reaches the decrement
                // below. A call that left without it would keep the destructor waiting forever.
                result = reaction_picker_results(request, skin, progress, std::move(stop));
            } catch (const std::exception &) {
                result = ReactionPage{};
                result.failure = ReactionPageFailure::request_failed;
            }
            // From this point only the gate and the local result are used, because the destructor
            // may go on once the count reaches zero and the lock is released.
            QMutexLocker locker(&gate->lock);
            --gate->running;
            gate->idle.wakeAll();
            return result;
        });
    m_pet->enable_reaction_favorites([this](const QString &id) { return reaction_is_favorite(id); },
                                     [this](const QString &id) { return toggle_reaction_favorite(id); });
    connect(m_pet, &PetWindow::reaction_chosen, this, &ReactionMessages::send_manual_reaction);
    connect(m_pet, &PetWindow::new_reactions_seen, this, &ReactionMessages::mark_reaction_release_seen);
    connect(m_pet, &PetWindow::automatic_reactions_toggled, this,
            &ReactionMessages::set_language_driven_enabled);
    // A reaction previewed locally ends with the picker.
    connect(m_pet, &PetWindow::reaction_picker_closed, this, [this] {
        // Only a preview started by preview_local_reaction is ended here; a received or automatic
        // reaction keeps playing when the picker closes.
        if (!m_previewing)
            return;
        m_previewing = false;
        m_pet->end_reaction();
    });
}

ReactionMessages::~ReactionMessages() {
    // The callbacks are taken away first so that no new work is handed in, then calls already
    // inside the provider are waited for, then the background jobs. Members must stay alive until
    // all of that is over.
    m_matcher.set_auth_expired({});
    m_pet->set_reaction_provider({});
    {
        QMutexLocker locker(&m_gate->lock);
        m_gate->closed = true;
        // The condition is tested again after each wake-up, since every finishing call wakes the
        // waiter and not just the last. Waiting releases the lock, which lets the running calls
        // lower the count.
        while (m_gate->running > 0)
            m_gate->idle.wait(&m_gate->lock);
    }
    wait_for_background_jobs(this);
}

// Returns a copy made under the lock, so a worker sees a token, account and role that belong
// together even if the session changes a moment later.
ReactionMessages::SessionSnapshot ReactionMessages::snapshot() const {
    QMutexLocker locker(&m_snapshot_lock);
    return m_snapshot;
}

// Guards the completions of background work: a result counts only if the session still has an
// account and the very token the work began with. It reads the Session itself, so it belongs on
// the GUI thread and not in the picker's provider.
bool ReactionMessages::token_current(const QString &token) const {
    return m_session.token() && *m_session.token() == token && m_session.account();
}

QString ReactionMessages::own_role() const {
    return snapshot().own_role;
}

void ReactionMessages::start() {
    // The timer first fires after a full interval, so the first refresh is made directly.
    refresh_reaction_catalog();
    m_refresh_timer->start();
}

void ReactionMessages::session_began(const QString &token, const Account &account, bool account_changed) {
    {
        // The lock ends with this block. refresh_reaction_catalog below calls snapshot(), which
        // takes the same non-recursive mutex and would deadlock if it were still held. Filling the
        // snapshot first also lets that refresh start with the new token.
        QMutexLocker locker(&m_snapshot_lock);
        m_snapshot.token = token;
        m_snapshot.account_id = account.own_id_text();
        m_snapshot.own_role = skin_text(account.own_skin());
        m_snapshot.has_partner = account.has_partner();
    }
    // A new token for the same account keeps the unread mark and the list of prefetched
    // animations; another account starts with neither.
    if (account_changed) {
        reset_reaction_release_state();
        m_prefetched.clear();
    }
    m_pet->set_automatic_reactions(m_language_driven);
    refresh_reaction_catalog();
    prefetch_partner_state_animations();
}

void ReactionMessages::session_ended() {
    {
        // Provider calls that start after this see no token and get the guest's answer; those
        // already running go on with their own copy.
        QMutexLocker locker(&m_snapshot_lock);
        m_snapshot = SessionSnapshot{};
    }
    reset_reaction_release_state();
    // With the id cleared, a search still running can no longer match it, so its late result plays
    // nothing.
    m_latest_remote_message_id.clear();
    m_chat_reaction_downloads.clear();
    m_prefetched.clear();
}

void ReactionMessages::set_chat_page(ChatPage *page) {
    // The member is a QPointer and becomes null when the page is destroyed, which is why later
    // uses test it even after a page was set.
    m_chat_page = page;
    if (!page)
        return;
    connect(page, &ChatPage::reaction_open_requested, this, &ReactionMessages::open_chat_reaction);
    connect(page, &ChatPage::reaction_picker_requested, this, &ReactionMessages::open_chat_reaction_picker);
}

// --- catalogue and releases ---

void ReactionMessages::refresh_reaction_catalog() {
    // A request made during a running refresh is dropped, not queued. The flag is set here and
    // cleared in the completion, both on the GUI thread, so it needs no lock.
    if (m_refresh_in_progress)
        return;
    m_refresh_in_progress = true;
    const SessionSnapshot session = snapshot();
    struct Outcome {
        bool changed = false;
        std::optional<Json> release;
    };
    // The job captures the matcher, the API client and a session copy, not this, so the worker
    // cannot reach GUI-thread state by accident.
    run_in_background(
        this, this,
        [matcher = &m_matcher, api = &m_api, session] {
            Outcome outcome;
            // The catalogue is refreshed for guests too; only the release request below needs a
            // token and an account.
            outcome.changed = matcher->refresh_remote();
            if (session.token && !session.account_id.isEmpty()) {
                try {
                    RequestOptions options;
                    options.query = {{QStringLiteral("feed"), QStringLiteral("new")},
                                     {QStringLiteral("metadata"), QStringLiteral("1")},
                                     {QStringLiteral("skin"), session.own_role}};
                    const Json release =
                        api->request(QStringLiteral("GET"), QStringLiteral("/api/meme/reaction-picker"),
                                     *session.token, options);
                    // An answer that is not an object leaves the release unset, and the completion
                    // then keeps the current unread mark and any pending notice as they are.
                    if (release.is_object())
                        outcome.release = release;
                } catch (const std::exception &) {
                    // The next refresh asks again.
                }
            }
            return outcome;
        },
        [this, token = session.token](Outcome outcome) {
            // Cleared before anything else, so a slot connected to refreshed() may ask for another
            // refresh straight away.
            m_refresh_in_progress = false;
            if (outcome.release && token)
                apply_reaction_release(*token, *outcome.release);
            if (outcome.changed) {
                m_pet->refresh_state_animation();
                emit refreshed();
            }
        });
}

void ReactionMessages::apply_reaction_release(const QString &token, const Json &release) {
    // A release fetched with an earlier token is ignored. The check also guarantees the account
    // that the next line dereferences.
    if (!token_current(token))
        return;
    const QString account_id = m_session.account()->own_id_text();
    m_latest_release = json_text(json_member(release, "release_id"));
    const Json &total = json_member(release, "total");
    const bool has_items = total.is_number() && total.get<double>() > 0;
    // The unread mark needs a release id, a positive total and an id different from the last one
    // seen. With release "r7", total 3 and "r6" seen, the mark appears. If "r7" was already
    // announced, the mark stays but no second notice is queued.
    const bool unread = !m_latest_release.isEmpty() && has_items &&
                        m_settings.reaction_release_seen(account_id) != m_latest_release;
    m_pet->mark_new_reactions(unread);
    if (unread && m_settings.reaction_release_notified(account_id) != m_latest_release) {
        // Token and account are stored with the notice because it may be retried much later, when
        // another session could be active.
        m_pending_notice = PendingNotice{token, account_id, m_latest_release};
        try_reaction_release_notice();
    } else {
        m_pending_notice.reset();
        m_notice_timer->stop();
    }
}

// Called directly for a new release and again by the notice timer. Each call ends in one of two
// ways: the notice is settled and the timer stops, or the timer keeps running for another try.
void ReactionMessages::try_reaction_release_notice() {
    auto give_up = [this] {
        m_pending_notice.reset();
        m_notice_timer->stop();
    };
    if (!m_pending_notice || !m_session.account() || !m_session.token() ||
        *m_session.token() != m_pending_notice->token ||
        m_session.account()->own_id_text() != m_pending_notice->account_id)
        return give_up();
    // These references point into m_pending_notice, which give_up() resets, so they must not be
    // used after it has been called.
    const QString &account_id = m_pending_notice->account_id;
    const QString &release_id = m_pending_notice->release_id;
    // The release may have been viewed between two tries, in which case announcing it as new would
    // be pointless.
    if (m_settings.reaction_release_seen(account_id) == release_id ||
        m_settings.reaction_release_notified(account_id) == release_id)
        return give_up();
    if (m_pet->announce_new_reactions()) {
        // Recorded only after the pet accepted the announcement; recording it earlier would lose
        // the notice whenever the pet declined the first try.
        m_settings.set_reaction_release_notified(account_id, release_id);
        return give_up();
    }
    // Starting an active QTimer restarts its interval, so a timer that is already running is left
    // alone.
    if (!m_notice_timer->isActive())
        m_notice_timer->start();
}

// Clears only the state in memory and the pet's mark. The seen and notified ids stay in the
// settings, so an account that returns is not told about the same release twice.
void ReactionMessages::reset_reaction_release_state() {
    m_latest_release.clear();
    m_pending_notice.reset();
    m_notice_timer->stop();
    m_pet->mark_new_reactions(false);
}

void ReactionMessages::mark_reaction_release_seen(const QString &release_id) {
    // Seeing an older page must not clear the mark of a newer release: with "r7" as the latest, a
    // report for "r6" is ignored. While no latest release is known, any non-empty id is accepted.
    if (!m_latest_release.isEmpty() && release_id != m_latest_release)
        return;
    if (!m_session.account() || release_id.isEmpty())
        return;
    m_settings.set_reaction_release_seen(m_session.account()->own_id_text(), release_id);
    m_pending_notice.reset();
    m_notice_timer->stop();
    m_pet->mark_new_reactions(false);
}

// --- the picker's provider (loader threads) ---

ReactionPage
ReactionMessages::reaction_picker_results(const ReactionRequest &request, const QString &skin,
                                          const std::function<void(const ReactionPage &)> &on_progress,
                                          std::stop_token stop) {
    // The whole request works on this one copy, so a login or logout midway cannot mix two
    // accounts within a page.
    const SessionSnapshot session = snapshot();
    const int page = request.page;
    // A blank search is the frequent view, as an empty search field is.
    const bool search = request.view == ReactionView::search && !request.query.trimmed().isEmpty();
    if (!session.token || session.account_id.isEmpty()) {
        // A guest has the built-in reactions; favourites and releases need an account.
        ReactionPage result;
        // In the favourites and releases views the guest's page stays empty. The login failure is
        // set in all views, even next to usable built-in items.
        if (request.view == ReactionView::frequent || request.view == ReactionView::search)
            result = local_page(trial_reactions(request.query), page);
        result.failure = ReactionPageFailure::login_required;
        return result;
    }
    if (request.view == ReactionView::favourites)
        return favorites_page(session, skin, page, stop);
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
            // local_page built a new record without the failure, so it is set again. The picker
            // thus receives both the packaged items and the reason they stand in for server
            // results.
            result.failure = ReactionPageFailure::request_failed;
        }
        return result;
    }

    // What remains is the frequent view or a blank search. The account's most used ids are passed
    // on as the preferred ones, and the answer is always a single page, whatever page was asked
    // for.
    QStringList preferred;
    try {
        preferred = m_store.frequent_reaction_ids(session.account_id, PAGE_SIZE);
    } catch (const std::exception &) {
        // Without the use counts the default list is ordered by weight alone.
    }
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

ReactionPage ReactionMessages::favorites_page(const SessionSnapshot &session, const QString &skin, int page,
                                              const std::stop_token &stop) {
    QList<StoreRow> rows;
    try {
        // The store supplies only ids and skins; the files come from the matcher further down. A
        // store error fails the whole page, while a failed download affects just its own item.
        rows = m_store.favorite_reactions(session.account_id, skin);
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
    // The shared counter gives each index to exactly one thread, so no two threads write the same
    // item. The item list must not grow or shrink while they run, as they hold references into it.
    auto fetch = [&] {
        for (size_t i = next++; i < result.items.size(); i = next++) {
            ReactionItem &item = result.items[i];
            // An exception leaving a std::thread would end the program, so it is caught for each
            // item. That also lets the thread carry on with the next one.
            try {
                item.file_path = m_matcher.download_reaction(item.id, stop);
            } catch (const std::exception &) {
                item.state = ReactionItem::State::failed;
            }
        }
    };
    std::vector<std::thread> pool;
    // Counting starts at 1 because the calling thread fetches as well: 10 items start 3 threads
    // plus the caller, 2 items start 1, and 0 or 1 start none.
    for (size_t i = 1; i < std::min<size_t>(4, result.items.size()); ++i)
        pool.emplace_back(fetch);
    fetch();
    // The threads use the counter, the items and the stop token by reference, so all must be
    // joined before this function returns.
    for (std::thread &thread : pool)
        thread.join();
    return result;
}

bool ReactionMessages::reaction_is_favorite(const QString &reaction_id) {
    const SessionSnapshot session = snapshot();
    if (session.account_id.isEmpty())
        return false;
    try {
        // The wait for the store is bounded by GUI_WAIT because the picker asks this from the
        // interface. If the store throws, the reaction simply shows as not a favourite.
        return m_store.with_lock_wait(LocalStore::GUI_WAIT, [&] {
            return m_store.reaction_is_favorite(session.account_id, reaction_id);
        });
    } catch (const std::exception &) {
        return false;
    }
}

// Returns the new favourite state, or nothing when it was left unchanged: for guests, built-in
// reactions, items not shown or still loading, and a failed save.
std::optional<bool> ReactionMessages::toggle_reaction_favorite(const QString &reaction_id) {
    if (!m_session.signed_in() || reaction_id.startsWith(TRIAL_REACTION_PREFIX))
        return std::nullopt;
    const ReactionItem *found = m_pet->shown_reaction(reaction_id);
    if (!found || found->state == ReactionItem::State::loading)
        return std::nullopt;
    const QString account_id = m_session.account()->own_id_text();
    // Favourites are stored with a skin and later listed by it, so an item that carries none is
    // filed under the pet's own skin.
    QString skin = found->skin;
    if (skin.isEmpty())
        skin = skin_text(m_pet->own_skin());
    try {
        // Reading the old state and writing its opposite share one with_lock_wait call, so the
        // value returned is the one just written.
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

// --- sending and previews ---

void ReactionMessages::send_manual_reaction(const QString &reaction_id) {
    // Built-in reactions are previewed locally even when there is a partner, so an id with the
    // trial prefix never reaches the message pump.
    if (!m_session.has_partner() || reaction_id.startsWith(TRIAL_REACTION_PREFIX)) {
        preview_local_reaction(reaction_id);
        return;
    }
    if (!m_session.account() || !m_chat_page || !m_messages.realtime())
        return;
    QString picture;
    // A reaction can be sent before its file has arrived; the picture path is then empty and the
    // id alone identifies it.
    if (const ReactionItem *item = m_pet->shown_reaction(reaction_id); item && item->ready())
        picture = item->file_path;
    record_reaction_use(reaction_id);
    m_messages.send_reaction(reaction_id, picture);
    m_pet->finish_local_send();
}

// Looks for the file among the built-in reactions first and then among the items the picker shows.
// If neither gives an existing file, a notice appears and nothing plays or is counted.
void ReactionMessages::preview_local_reaction(const QString &reaction_id) {
    QString path;
    for (const Json &item : trial_reactions()) {
        if (json_text(item["id"]) == reaction_id) {
            path = json_text(item["file_path"]);
            break;
        }
    }
    if (const ReactionItem *item = m_pet->shown_reaction(reaction_id);
        path.isEmpty() && item && item->ready())
        path = item->file_path;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_pet->show_notice(REACTION_NOT_READY.text, REACTION_NOT_READY.duration_ms);
        return;
    }
    m_pet->play_reaction(path);
    // Set only while the picker is open, since its closing is what ends the preview. With the
    // picker already closed the reaction runs without that link.
    m_previewing = m_pet->reaction_picker_open();
    // Guests have no account to count for, and record_reaction_use dereferences the account
    // without a check, so this test is also its precondition.
    if (m_session.account() && !reaction_id.startsWith(TRIAL_REACTION_PREFIX))
        record_reaction_use(reaction_id);
}

// A use not counted changes only the order of the default page: it is not worth holding the GUI
// thread for a busy database.
void ReactionMessages::record_reaction_use(const QString &reaction_id) {
    try {
        m_store.with_lock_wait(LocalStore::GUI_WAIT, [&] {
            m_store.record_reaction_use(m_session.account()->own_id_text(), reaction_id, utc_now_iso());
        });
    } catch (const std::exception &error) {
        qCWarning(lcReactions) << "Could not count a reaction's use:" << error.what();
    }
}

void ReactionMessages::open_chat_reaction_picker(const QPoint &anchor) {
    m_pet->open_reaction_picker_at(anchor);
}

// --- the chat history ---

std::optional<QString> ReactionMessages::cached_reaction_path(const QString &content) const {
    const std::optional<QString> id = reaction_id_of(content);
    if (!id)
        return std::nullopt;
    return m_matcher.cached_reaction_path(*id);
}

void ReactionMessages::open_chat_reaction(const QString &message_id, const QString &content) {
    if (!m_chat_page || !m_session.token())
        return;
    const std::optional<QString> id = reaction_id_of(content);
    if (!id) {
        m_pet->show_notice(CHAT_REACTION_UNAVAILABLE.text, CHAT_REACTION_UNAVAILABLE.duration_ms);
        return;
    }
    const QString token = *m_session.token();
    const QString key = chat_download_key(token, message_id);
    // A second click while the same message is downloading is ignored. The key is removed in
    // finish_chat_reaction_download, which then allows another try.
    if (m_chat_reaction_downloads.contains(key))
        return;
    m_chat_reaction_downloads.insert(key);
    m_chat_page->set_reaction_loading(message_id, true);
    // The token travels with the request so that the completion can tell whether the session is
    // still the one the click belonged to.
    fetch_reaction_file(*id, [this, token, message_id, content](const QString &path) {
        finish_chat_reaction_download(token, message_id, content, path);
    });
}

void ReactionMessages::fetch_reaction_file(const QString &reaction_id,
                                           std::function<void(const QString &)> done) {
    // A cached file is found off the GUI thread as well: reading it means decrypting it.
    run_in_background(
        this, this,
        [matcher = &m_matcher, reaction_id]() -> QString {
            try {
                return matcher->download_reaction(reaction_id);
            } catch (const std::exception &) {
                // A failed download becomes an empty path, so `done` has one value to test instead
                // of an exception crossing threads.
                return {};
            }
        },
        std::move(done));
}

void ReactionMessages::finish_chat_reaction_download(const QString &token, const QString &message_id,
                                                     const QString &content, const QString &path) {
    // Removed before the session check, so a result that is about to be dropped still leaves no
    // key behind.
    m_chat_reaction_downloads.remove(chat_download_key(token, message_id));
    if (!token_current(token) || !m_chat_page)
        return;
    // The loading mark goes before the path is tested, so a failed download does not leave the
    // message loading for good.
    m_chat_page->set_reaction_loading(message_id, false);
    if (path.isEmpty()) {
        m_pet->show_notice(CHAT_REACTION_DOWNLOAD_FAILED.text, CHAT_REACTION_DOWNLOAD_FAILED.duration_ms);
        return;
    }
    m_chat_page->set_message_image(message_id, path);
    // The image is set on a hidden page too, but the preview opens only if the page is still
    // visible when the download ends.
    if (m_chat_page->isVisible())
        m_chat_page->open_reaction_preview(path, content);
}

// --- received reactions and automatic ones ---

void ReactionMessages::play_received_reaction(const QString &message_id, const QString &content) {
    const std::optional<QString> id = reaction_id_of(content);
    if (!id || !m_session.token())
        return;
    const QString token = *m_session.token();
    fetch_reaction_file(*id, [this, token, message_id](const QString &path) {
        // A failure is silent here, unlike in open_chat_reaction, because the user did not ask for
        // this download.
        if (path.isEmpty() || !token_current(token))
            return;
        m_pet->play_reaction(path);
        if (m_chat_page)
            m_chat_page->set_message_image(message_id, path);
        emit reaction_shown(message_id, path);
    });
}

void ReactionMessages::set_language_driven_enabled(bool enabled) {
    m_language_driven = enabled;
    m_settings.set_language_driven_enabled(enabled);
    m_pet->set_automatic_reactions(enabled);
    // Forgetting the id also discards searches already under way, even if automatic reactions are
    // switched on again before they finish.
    if (!enabled)
        m_latest_remote_message_id.clear();
}

// Builds up to five role and text pairs that accompany a search. Without a partner, or when the
// store fails, the list is empty and the search goes ahead without context.
Json ReactionMessages::recent_context(const QString &message_id, const QString &skin) const {
    Json context = Json::array();
    const std::optional<Account> &account = m_session.account();
    if (!account || !account->has_partner())
        return context;
    QList<StoreRow> rows;
    try {
        // Six rows are requested because the message being matched may be among them and is
        // skipped below, leaving five others.
        rows = m_store.with_lock_wait(LocalStore::GUI_WAIT,
                                      [&] { return m_store.history(account->conversation_key(), 6); });
    } catch (const std::exception &) {
        return context;
    }
    const QString own_id = account->own_id_text();
    const QString own_role = role_name(skin_text(account->own_skin()), QStringLiteral("自己"));
    const QString partner_role = role_name(skin, QStringLiteral("对象"));
    for (const StoreRow &row : std::as_const(rows)) {
        // The current message is passed to the matcher separately, and rows other than text are
        // left out, so fewer than five entries may remain.
        if (row.value(QStringLiteral("message_id")).toString() == message_id ||
            row.value(QStringLiteral("content_type")).toString() != QLatin1String("text"))
            continue;
        const bool own = row.value(QStringLiteral("sender_id")).toString() == own_id;
        context.push_back(Json{{"role", ustr(own ? own_role : partner_role)},
                               {"content", ustr(row.value(QStringLiteral("content")).toString())}});
    }
    // If none of the six rows was skipped, the first is erased and five stay.
    while (context.size() > 5)
        context.erase(context.begin());
    return context;
}

void ReactionMessages::start_reaction_search(const QString &message_id, const QString &text,
                                             const QString &skin) {
    if (!m_language_driven || !m_session.token() || !m_session.account())
        return;
    // Replaced with every searched text, so when two messages arrive quickly only the later one
    // can still get a reaction, whichever search ends first.
    m_latest_remote_message_id = message_id;
    ReactionMatchRequest request;
    request.recent_messages = recent_context(message_id, skin);
    request.message_id = message_id;
    request.conversation_id = m_session.account()->conversation_id;
    request.token = *m_session.token();
    const QString token = *m_session.token();
    ++m_search_count;
    run_in_background(
        this, this,
        [matcher = &m_matcher, text, skin, request]() -> std::optional<ReactionMatch> {
            try {
                return matcher->match(text, skin, request);
            } catch (const std::exception &) {
                return std::nullopt; // nothing fits: the message simply gets no reaction
            }
        },
        [this, token, message_id, text](const std::optional<ReactionMatch> &match) {
            // Lowered before any check, so searches whose result is dropped or missing are still
            // counted as finished.
            --m_search_count;
            if (match && token_current(token))
                apply_reaction_search_result(message_id, text, *match);
        });
}

void ReactionMessages::apply_reaction_search_result(const QString &message_id, const QString &text,
                                                    const ReactionMatch &match) {
    // Checked again on arrival because the search took time: the feature may be off, or a newer
    // message may have taken this one's place.
    if (!m_language_driven || message_id != m_latest_remote_message_id || !m_session.account())
        return;
    // An absolute path is used as it is; a relative one is resolved through asset_path first.
    const QString path =
        QFileInfo(match.file_path).isAbsolute() ? match.file_path : asset_path(match.file_path);
    emit automatic_reaction_chosen(message_id, match.emo_id, match.level);
    m_pet->play_reaction(path, text);
    emit reaction_shown(message_id, path);
}

void ReactionMessages::prefetch_partner_state_animations() {
    const std::optional<Account> &account = m_session.account();
    if (!account || !account->has_partner() || !m_session.token())
        return;
    QStringList ids;
    for (const QString &choice : account->partner.state_animations) {
        if (!choice.startsWith(QLatin1String("meme:")))
            continue;
        // Removes the five characters of the prefix, so "meme:42" gives the id "42". Choices
        // without it are not library reactions and need no download.
        const QString id = choice.mid(5);
        // At most 32 ids are taken per call. Those beyond that are not marked, so a later call can
        // pick them up.
        if (!m_prefetched.contains(id) && ids.size() < 32) {
            // Marked before the download, so an overlapping call does not fetch the id again. A
            // failed id also stays marked until the set is cleared at the session's end or on a
            // change of account.
            m_prefetched.insert(id);
            ids << id;
        }
    }
    if (ids.isEmpty())
        return;
    const QString token = *m_session.token();
    run_in_background(
        this, this,
        [matcher = &m_matcher, ids] {
            int fetched = 0;
            for (const QString &id : ids) {
                try {
                    matcher->download_reaction(id);
                    ++fetched;
                } catch (const std::exception &) {
                    // The pet keeps its built-in animation for that state.
                }
            }
            return fetched;
        },
        [this, token](int fetched) {
            // The pet is refreshed once for the whole batch, and not at all if no file arrived or
            // the session has changed.
            if (fetched > 0 && token_current(token))
                m_pet->refresh_state_animation();
        });
}

} // namespace lintor

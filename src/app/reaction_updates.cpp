/*
 * Runs one catalogue refresh at a time as a background job and turns its release answer into two
 * effects: the unread mark on the pet and a notice. The answer passes through
 * apply_reaction_release(), which compares it with the running session and the marks in Settings
 * and may leave a pending notice. That notice is tried at once and then by timer until it is shown
 * or no longer applies. Ending a session, changing account or opening the feed drops it.
 */
#include "app/reaction_updates.h"

#include "app/account.h"
#include "app/reaction_session_snapshot.h"
#include "app/session.h"
#include "app/settings.h"
#include "common/background_job.h"
#include "net/api_client.h"
#include "pet/pet_window.h"
#include "reactions/reaction_matcher.h"

#include <QTimer>

namespace lintor {

ReactionUpdates::ReactionUpdates(ReactionMatcher &matcher, const ApiClient &api, Settings &settings,
                                 const Session &session, const ReactionSessionSnapshot &snapshot,
                                 PetWindow *pet, Timing timing, QObject *parent)
    : QObject(parent), m_matcher(matcher), m_api(api), m_settings(settings), m_session(session),
      m_snapshot(snapshot), m_pet(pet), m_refresh_timer(new QTimer(this)), m_notice_timer(new QTimer(this)) {
    m_refresh_timer->setInterval(timing.refresh_interval_ms);
    connect(m_refresh_timer, &QTimer::timeout, this, &ReactionUpdates::refresh_reaction_catalog);
    m_notice_timer->setInterval(timing.notice_retry_ms);
    connect(m_notice_timer, &QTimer::timeout, this, &ReactionUpdates::try_reaction_release_notice);
    connect(m_pet, &PetWindow::new_reactions_seen, this, &ReactionUpdates::mark_reaction_release_seen);
}

ReactionUpdates::~ReactionUpdates() {
    // A running job holds plain pointers to the matcher and the ApiClient and reports back to this
    // object, so it has to finish first.
    wait_for_background_jobs(this);
}

void ReactionUpdates::start() {
    refresh_reaction_catalog();
    m_refresh_timer->start();
}

void ReactionUpdates::session_began(bool account_changed) {
    if (account_changed)
        reset_reaction_release_state();
    refresh_reaction_catalog();
}

void ReactionUpdates::session_ended() {
    reset_reaction_release_state();
}

void ReactionUpdates::refresh_reaction_catalog() {
    // A call made while a refresh is running is dropped, not queued.
    if (m_refresh_in_progress)
        return;
    m_refresh_in_progress = true;
    // Copied before the job starts, so the request and the later check of its answer use the same
    // token.
    const ReactionSessionSnapshot::State session = m_snapshot.read();
    struct Outcome {
        bool changed = false;
        std::optional<Json> release;
    };
    run_in_background(
        this, this,
        [matcher = &m_matcher, api = &m_api, session] {
            Outcome outcome;
            // Runs for guests too. Its result is kept even when the release request below fails.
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
                    if (release.is_object())
                        outcome.release = release;
                } catch (const std::exception &) {
                    // The next refresh asks again.
                }
            }
            return outcome;
        },
        [this, token = session.token](Outcome outcome) {
            m_refresh_in_progress = false;
            if (outcome.release && token)
                apply_reaction_release(*token, *outcome.release);
            if (outcome.changed) {
                m_pet->refresh_state_animation();
                emit refreshed();
            }
        });
}

void ReactionUpdates::apply_reaction_release(const QString &token, const Json &release) {
    // The user may have signed out or changed session while the request was under way; an answer
    // to another token is ignored.
    if (!m_session.signed_in() || *m_session.token() != token)
        return;
    const QString account_id = m_session.account()->own_id_text();
    m_latest_release = json_text(json_member(release, "release_id"));
    const Json &total = json_member(release, "total");
    const bool has_items = total.is_number() && total.get<double>() > 0;
    // Unread takes a release id, at least one item and an id other than the one last seen. With
    // "r1" seen, "r2" with a total of 3 is unread, while "r2" with a total of 0 is not.
    const bool unread = !m_latest_release.isEmpty() && has_items &&
                        m_settings.reaction_release_seen(account_id) != m_latest_release;
    m_pet->mark_new_reactions(unread);
    // Two separate marks: "seen" controls the unread mark on the pet, "notified" controls the
    // notice. A release already announced but not yet opened keeps its mark without a second
    // notice.
    if (unread && m_settings.reaction_release_notified(account_id) != m_latest_release) {
        m_pending_notice = PendingNotice{token, account_id, m_latest_release};
        try_reaction_release_notice();
    } else {
        drop_pending_notice();
    }
}

void ReactionUpdates::try_reaction_release_notice() {
    // Checked again on each attempt, because the session can change between two timer ticks.
    if (!m_pending_notice || !m_session.signed_in() || *m_session.token() != m_pending_notice->token ||
        m_session.account()->own_id_text() != m_pending_notice->account_id)
        return drop_pending_notice();
    // These references point into the pending notice, so it may be dropped only after their last
    // use.
    const QString &account_id = m_pending_notice->account_id;
    const QString &release_id = m_pending_notice->release_id;
    if (m_settings.reaction_release_seen(account_id) == release_id ||
        m_settings.reaction_release_notified(account_id) == release_id)
        return drop_pending_notice();
    if (m_pet->announce_new_reactions()) {
        // Recorded only once the pet has accepted the announcement; until then the notice stays
        // pending and the timer tries again.
        m_settings.set_reaction_release_notified(account_id, release_id);
        return drop_pending_notice();
    }
    // Starting a running timer would restart its interval and put off the next attempt.
    if (!m_notice_timer->isActive())
        m_notice_timer->start();
}

void ReactionUpdates::drop_pending_notice() {
    m_pending_notice.reset();
    m_notice_timer->stop();
}

void ReactionUpdates::reset_reaction_release_state() {
    m_latest_release.clear();
    drop_pending_notice();
    m_pet->mark_new_reactions(false);
}

void ReactionUpdates::mark_reaction_release_seen(const QString &release_id) {
    // With a known latest release, another id is ignored: if "r2" is the latest, opening a feed
    // that showed "r1" leaves "r2" unread. While none is known, any non-empty id is accepted.
    if (!m_latest_release.isEmpty() && release_id != m_latest_release)
        return;
    if (!m_session.account() || release_id.isEmpty())
        return;
    m_settings.set_reaction_release_seen(m_session.account()->own_id_text(), release_id);
    // Opening the feed also cancels a notice still waiting, since its news has been seen.
    drop_pending_notice();
    m_pet->mark_new_reactions(false);
}

} // namespace lintor

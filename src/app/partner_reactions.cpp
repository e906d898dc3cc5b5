/*
 * Turns what the partner sends, and the state animations both sides chose, into files the pet
 * plays. Matcher calls run as background jobs on copied inputs, and their completions compare the
 * session token of the start before they touch the pet. A text search must also still belong to
 * the message in m_latest_remote_message_id, which a newer text, switching the feature off or the
 * end of the session changes. State animation ids pass from m_prefetching to m_prefetched once
 * their download succeeded.
 */
#include "app/partner_reactions.h"

#include "app/account.h"
#include "app/reaction_files.h"
#include "app/session.h"
#include "app/settings.h"
#include "common/background_job.h"
#include "common/client_config.h"
#include "common/protocol.h"
#include "pet/pet_window.h"
#include "reactions/reaction_matcher.h"
#include "reactions/reaction_page_search.h"
#include "store/local_store.h"
#include "windows/chat_page.h"

#include <QFileInfo>

#include <optional>

namespace lintor {
namespace {

// Falls back to the given name when the skin has no role name, so no context entry goes out with
// an empty role.
QString role_name(const QString &skin, const QString &otherwise) {
    const QString name = skin_role_name(skin);
    return name.isEmpty() ? otherwise : name;
}

} // namespace

PartnerReactions::PartnerReactions(ReactionMatcher &matcher, LocalStore &store, Settings &settings,
                                   const Session &session, PetWindow *pet, QObject *parent)
    : QObject(parent), m_matcher(matcher), m_store(store), m_settings(settings), m_session(session),
      m_pet(pet), m_language_driven(settings.language_driven_enabled()) {
    // The stored choice is pushed before the connection exists, so this first call cannot come
    // back as a user toggle and be written to the settings again.
    m_pet->set_automatic_reactions(m_language_driven);
    connect(m_pet, &PetWindow::automatic_reactions_toggled, this,
            &PartnerReactions::set_language_driven_enabled);
}

PartnerReactions::~PartnerReactions() {
    // Jobs hold a plain pointer to the matcher, so it must still exist while this waits.
    wait_for_background_jobs(this);
}

bool PartnerReactions::token_current(const QString &token) const {
    return m_session.signed_in() && *m_session.token() == token;
}

void PartnerReactions::session_began(bool account_changed) {
    // When the same account's session is confirmed again, the set stays and its files are not
    // requested a second time.
    if (account_changed)
        m_prefetched.clear();
    m_pet->set_automatic_reactions(m_language_driven);
    prefetch_state_animations();
}

void PartnerReactions::session_ended() {
    // With the id cleared, a search still running no longer matches in
    // apply_reaction_search_result(). m_prefetching is left alone: its jobs go on, and their
    // completions take the ids out.
    m_latest_remote_message_id.clear();
    m_prefetched.clear();
}

void PartnerReactions::set_chat_page(ChatPage *page) {
    m_chat_page = page;
}

void PartnerReactions::play_received_reaction(const QString &message_id, const QString &content) {
    const std::optional<QString> id = reaction_id_of(content);
    if (!id || !m_session.token())
        return;
    const QString token = *m_session.token();
    // The callback may come much later, so it checks the token again; m_chat_page is a QPointer
    // and reads as null if the page went meanwhile.
    fetch_reaction_file(this, m_matcher, *id, [this, token, message_id](const QString &path) {
        if (path.isEmpty() || !token_current(token))
            return;
        m_pet->play_reaction(path);
        if (m_chat_page)
            m_chat_page->set_message_image(message_id, path);
        emit reaction_shown(message_id, path);
    });
}

void PartnerReactions::set_language_driven_enabled(bool enabled) {
    m_language_driven = enabled;
    m_settings.set_language_driven_enabled(enabled);
    m_pet->set_automatic_reactions(enabled);
    // This also covers switching off and on again before a search returns: the flag is true again
    // by then, but the cleared id still rejects the late match.
    if (!enabled)
        m_latest_remote_message_id.clear();
}

Json PartnerReactions::recent_context(const QString &message_id, const QString &skin) const {
    Json context = Json::array();
    const std::optional<Account> &account = m_session.account();
    if (!account || !account->has_partner())
        return context;
    QList<StoreRow> rows;
    try {
        // Six rows are read because the searched message may be among them: without it five
        // remain. If it is not there and all six are texts, the trim below removes the first one.
        rows = m_store.with_lock_wait(LocalStore::GUI_WAIT,
                                      [&] { return m_store.history(account->conversation_key(), 6); });
    } catch (const std::exception &) {
        // A store that stays busy or fails costs only the context; the search itself still runs.
        return context;
    }
    const QString own_id = account->own_id_text();
    const QString own_role = role_name(skin_text(account->own_skin()), QStringLiteral("自己"));
    const QString partner_role = role_name(skin, QStringLiteral("对象"));
    for (const StoreRow &row : std::as_const(rows)) {
        if (row.value(QStringLiteral("message_id")).toString() == message_id ||
            row.value(QStringLiteral("content_type")).toString() != QLatin1String("text"))
            continue;
        const bool own = row.value(QStringLiteral("sender_id")).toString() == own_id;
        context.push_back(Json{{"role", ustr(own ? own_role : partner_role)},
                               {"content", ustr(row.value(QStringLiteral("content")).toString())}});
    }
    while (context.size() > 5)
        context.erase(context.begin());
    return context;
}

void PartnerReactions::start_reaction_search(const QString &message_id, const QString &text,
                                             const QString &skin) {
    if (!m_language_driven || !m_session.token() || !m_session.account())
        return;
    // Set before the job starts, so searches may overlap: if text B arrives while A is searched,
    // A's match finds B's id here and is dropped.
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
            // Counted down before any check, so a search without a match or from a changed session
            // does not keep running_searches() above zero.
            --m_search_count;
            if (match && token_current(token))
                apply_reaction_search_result(message_id, text, *match);
        });
}

void PartnerReactions::apply_reaction_search_result(const QString &message_id, const QString &text,
                                                    const ReactionMatch &match) {
    if (!m_language_driven || message_id != m_latest_remote_message_id || !m_session.account())
        return;
    // A match may name its file relative to the assets; the pet and the signal both get the
    // resolved path.
    const QString path =
        QFileInfo(match.file_path).isAbsolute() ? match.file_path : asset_path(match.file_path);
    emit automatic_reaction_chosen(message_id, match.emo_id, match.level);
    m_pet->play_reaction(path, text);
    emit reaction_shown(message_id, path);
}

void PartnerReactions::prefetch_state_animations() {
    const std::optional<Account> &account = m_session.account();
    if (!account || !m_session.token())
        return;
    QStringList ids;
    for (const StateAnimationOverrides *overrides :
         {&account->own.state_animations, &account->partner.state_animations}) {
        for (const QString &choice : *overrides) {
            if (!choice.startsWith(REACTION_CHOICE_PREFIX))
                continue;
            const QString id = choice.mid(REACTION_CHOICE_PREFIX.size());
            // Skips ids already fetched, on their way or listed twice, for instance when both
            // sides chose the same reaction. At most 32 go into one job: of 40 new ids, 8 wait for
            // a later call.
            if (!m_prefetched.contains(id) && !m_prefetching.contains(id) && !ids.contains(id) &&
                ids.size() < 32)
                ids << id;
        }
    }
    if (ids.isEmpty())
        return;
    // Marked before the job starts, so a call made while it runs does not download the same ids
    // again.
    for (const QString &id : std::as_const(ids))
        m_prefetching.insert(id);
    const QString token = *m_session.token();
    run_in_background(
        this, this,
        [matcher = &m_matcher, ids] {
            QStringList fetched;
            for (const QString &id : ids) {
                // Each id has its own try, so one failed download does not stop those after it.
                try {
                    matcher->download_reaction(id);
                    fetched << id;
                } catch (const std::exception &) {
                    // The pet keeps its built-in animation for that state until a later prefetch
                    // gets the file.
                }
            }
            return fetched;
        },
        [this, token, ids](const QStringList &fetched) {
            // Every requested id is released, failed ones included, and before the token check.
            // Otherwise an id whose job outlived its session would be skipped by all later
            // prefetches.
            for (const QString &id : ids)
                m_prefetching.remove(id);
            if (fetched.isEmpty() || !token_current(token))
                return;
            for (const QString &id : fetched)
                m_prefetched.insert(id);
            m_pet->refresh_state_animation();
        });
}

} // namespace lintor

#pragma once

#include "common/json.h"
#include "reactions/reaction_match.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace lintor {

class ChatPage;
class LocalStore;
class ReactionMatcher;
class PetWindow;
class Session;
class Settings;

// What the partner's side brings to the pet: a reaction message from the partner, fetched and
// then played and shown in its chat row; the automatic reaction to the partner's texts (when the
// user turned it on; only the newest text may still win, an older match arriving late is dropped),
// searched with the last few texts of the conversation as context; and the state animations both
// sides chose from the library, fetched so the pet can play them: each once per session once its
// download succeeded, while one that failed is tried again at the next prefetch (the next status
// change or session refresh), never in a loop of its own.
//
// The matcher's work runs on background jobs; each result carries the token it started with and
// is dropped when the session changed since.
//
// Signals: `reaction_shown` when a received or automatic reaction reached the pet (message id,
// file); `automatic_reaction_chosen` before an automatic one plays: which and how it was found
// (ReactionMatch::level).
class PartnerReactions : public QObject {
    Q_OBJECT
public:
    PartnerReactions(ReactionMatcher &matcher, LocalStore &store, Settings &settings, const Session &session,
                     PetWindow *pet, QObject *parent = nullptr);
    ~PartnerReactions() override;

    // A confirmed session: another account has fetched none of its state animations yet.
    void session_began(bool account_changed);
    void session_ended();
    // The chat page lent for the open conversation (or null when it goes).
    void set_chat_page(ChatPage *page);

    void set_language_driven_enabled(bool enabled);
    bool language_driven_enabled() const { return m_language_driven; }
    // Every partner text: with automatic reactions on, a reaction is searched for it.
    void start_reaction_search(const QString &message_id, const QString &text, const QString &skin);
    void apply_reaction_search_result(const QString &message_id, const QString &text,
                                      const ReactionMatch &match);
    // A reaction message from the partner: fetched in the background, then played and shown.
    void play_received_reaction(const QString &message_id, const QString &content);
    // The reactions of both sides' state animations not fetched yet this session nor on their way.
    void prefetch_state_animations();

    int running_searches() const { return m_search_count; }
    bool prefetching() const { return !m_prefetching.isEmpty(); }

signals:
    void reaction_shown(const QString &message_id, const QString &path);
    void automatic_reaction_chosen(const QString &message_id, const QString &reaction_id,
                                   const QString &level);

private:
    Json recent_context(const QString &message_id, const QString &skin) const;
    bool token_current(const QString &token) const;

    ReactionMatcher &m_matcher;
    LocalStore &m_store;
    Settings &m_settings;
    const Session &m_session;
    PetWindow *m_pet;
    QPointer<ChatPage> m_chat_page;
    bool m_language_driven = false;
    QString m_latest_remote_message_id;
    int m_search_count = 0;
    QSet<QString> m_prefetched;  // reaction ids of state animations fetched this session
    QSet<QString> m_prefetching; // those downloading now, whichever session started them
};

} // namespace lintor

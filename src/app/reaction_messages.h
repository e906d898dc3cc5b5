#pragma once

#include "common/json.h"
#include "reactions/reaction_match.h"
#include "reactions/reaction_page.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QTimer;

namespace lintor {

class ApiClient;
class ChatPage;
class LocalStore;
class ReactionMatcher;
class MessagePump;
class PetWindow;
class Session;
class Settings;
struct Account;

// Everything the controller does with reactions: the periodic catalogue refresh and the
// new-release notice, the provider that feeds the pet's picker, favourites and use counts,
// sending and receiving reaction messages, local previews without a partner, reactions in the
// chat history, the automatic reaction for the partner's texts and the prefetch of the partner's
// chosen state animations.
//
// Blocking work (the matcher, the release request) runs on short background threads; results
// come back to the GUI thread with the token they started with and are dropped when the session
// changed since. The picker's provider runs on the picker's loader threads and reads only a
// locked snapshot of the session, never the Session itself.
//
// Signals: `refreshed` when the catalogue changed (the pet re-resolves its animation);
// `session_expired(token)` when the server refused the token during reaction work.
class ReactionMessages : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int refresh_interval_ms = 600000;
        int notice_retry_ms = 1500;
    };

    ReactionMessages(ReactionMatcher &matcher, const ApiClient &api, LocalStore &store, Settings &settings,
                     Session &session, MessagePump &messages, PetWindow *pet, Timing timing,
                     QObject *parent = nullptr);
    ~ReactionMessages() override;

    // The first refresh and the 10-minute timer.
    void start();
    // A confirmed session (a login, a restore, another account): the snapshot follows it.
    void session_began(const QString &token, const Account &account, bool account_changed);
    void session_ended();
    // The chat page lent for the open conversation (or null when it goes).
    void set_chat_page(ChatPage *page);

    void refresh_reaction_catalog();
    void apply_reaction_release(const QString &token, const Json &release);
    void try_reaction_release_notice();
    void reset_reaction_release_state();
    void mark_reaction_release_seen(const QString &release_id);

    // The picker's provider; any thread. A stop requested on `stop` ends its downloads soon.
    ReactionPage reaction_picker_results(const ReactionRequest &request, const QString &skin,
                                         const std::function<void(const ReactionPage &)> &on_progress = {},
                                         std::stop_token stop = {});
    bool reaction_is_favorite(const QString &reaction_id);
    std::optional<bool> toggle_reaction_favorite(const QString &reaction_id);

    void send_manual_reaction(const QString &reaction_id);
    void preview_local_reaction(const QString &reaction_id);
    void open_chat_reaction_picker(const QPoint &anchor);
    std::optional<QString> cached_reaction_path(const QString &content) const;
    void open_chat_reaction(const QString &message_id, const QString &content);
    void finish_chat_reaction_download(const QString &token, const QString &message_id,
                                       const QString &content, const QString &path);

    void set_language_driven_enabled(bool enabled);
    bool language_driven_enabled() const { return m_language_driven; }
    // Every partner text: with automatic reactions on, a reaction is searched for it.
    void start_reaction_search(const QString &message_id, const QString &text, const QString &skin);
    void apply_reaction_search_result(const QString &message_id, const QString &text,
                                      const ReactionMatch &match);
    // A reaction message from the partner: fetched in the background, then played and shown.
    void play_received_reaction(const QString &message_id, const QString &content);
    // The partner's state animations chosen from the library, fetched so the pet can play them.
    void prefetch_partner_state_animations();

    bool refresh_running() const { return m_refresh_in_progress; }
    const QString &latest_release() const { return m_latest_release; }
    int running_searches() const { return m_search_count; }

signals:
    void refreshed();
    void session_expired(const QString &token);
    // A received or automatic reaction reached the pet (message id, file); for benchmarks and tests.
    void reaction_shown(const QString &message_id, const QString &path);
    // An automatic reaction about to play: which one and how it was found (ReactionMatch::level).
    void automatic_reaction_chosen(const QString &message_id, const QString &reaction_id,
                                   const QString &level);

private:
    // Finds or downloads the reaction's file on a background thread and hands its path (empty when
    // it cannot be had) to `done` on the GUI thread.
    void fetch_reaction_file(const QString &reaction_id, std::function<void(const QString &)> done);

    struct SessionSnapshot {
        std::optional<QString> token;
        QString account_id;
        QString own_role = QStringLiteral("brown");
        bool has_partner = false;
    };
    SessionSnapshot snapshot() const;
    bool token_current(const QString &token) const;
    ReactionPage favorites_page(const SessionSnapshot &session, const QString &skin, int page,
                                const std::stop_token &stop);
    Json recent_context(const QString &message_id, const QString &skin) const;
    void record_reaction_use(const QString &reaction_id);
    QString own_role() const;

    ReactionMatcher &m_matcher;
    const ApiClient &m_api;
    LocalStore &m_store;
    Settings &m_settings;
    Session &m_session;
    MessagePump &m_messages;
    PetWindow *m_pet;
    Timing m_timing;
    QPointer<ChatPage> m_chat_page;
    QTimer *m_refresh_timer = nullptr;
    QTimer *m_notice_timer = nullptr;

    // The picker's loader threads call in through this gate; the destructor closes it and waits
    // for the calls under way, so none outlives this object.
    struct ProviderGate {
        QMutex lock;
        QWaitCondition idle;
        int running = 0;
        bool closed = false;
    };
    std::shared_ptr<ProviderGate> m_gate = std::make_shared<ProviderGate>();

    mutable QMutex m_snapshot_lock; // guards m_snapshot, read by the picker's loader threads
    SessionSnapshot m_snapshot;

    bool m_refresh_in_progress = false;
    QString m_latest_release;
    struct PendingNotice {
        QString token;
        QString account_id;
        QString release_id;
    };
    std::optional<PendingNotice> m_pending_notice;
    QSet<QString> m_chat_reaction_downloads; // token + "\n" + message id
    bool m_language_driven = false;
    QString m_latest_remote_message_id;
    int m_search_count = 0;
    bool m_previewing = false;  // a reaction plays on the own pet until the picker closes
    QSet<QString> m_prefetched; // reaction ids of state animations fetched this session
};

} // namespace lintor

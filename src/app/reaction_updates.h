#pragma once

#include "common/json.h"

#include <QObject>
#include <QString>

#include <optional>

class QTimer;

namespace lintor {

class ApiClient;
class ReactionMatcher;
class PetWindow;
class ReactionSessionSnapshot;
class Session;
class Settings;

// The reaction catalogue kept fresh and its new releases announced: a refresh at start, every ten
// minutes and with each confirmed session (the matcher's remote library, then the release feed
// for a signed-in account), the release dot on the pet's picker, and the one release notice per
// release and account, retried while the pet cannot show it yet. A release stays unread until the
// feed is opened (`mark_reaction_release_seen`); both marks live in Settings per account.
//
// The refresh runs on a background job that reads only the session snapshot; its answer is taken
// only while the session that asked still runs.
//
// Signals: `refreshed` when the catalogue changed (the pet has re-resolved its animation).
class ReactionUpdates : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int refresh_interval_ms = 600000;
        int notice_retry_ms = 1500;
    };

    ReactionUpdates(ReactionMatcher &matcher, const ApiClient &api, Settings &settings,
                    const Session &session, const ReactionSessionSnapshot &snapshot, PetWindow *pet,
                    Timing timing, QObject *parent = nullptr);
    ~ReactionUpdates() override;

    // The first refresh and the 10-minute timer.
    void start();
    // After the snapshot follows a confirmed session: another account starts with no release known.
    void session_began(bool account_changed);
    void session_ended();

    void refresh_reaction_catalog();
    void apply_reaction_release(const QString &token, const Json &release);
    void try_reaction_release_notice();
    void reset_reaction_release_state();
    void mark_reaction_release_seen(const QString &release_id);

    bool refresh_running() const { return m_refresh_in_progress; }
    const QString &latest_release() const { return m_latest_release; }

signals:
    void refreshed();

private:
    void drop_pending_notice();

    ReactionMatcher &m_matcher;
    const ApiClient &m_api;
    Settings &m_settings;
    const Session &m_session;
    const ReactionSessionSnapshot &m_snapshot;
    PetWindow *m_pet;
    QTimer *m_refresh_timer;
    QTimer *m_notice_timer;

    bool m_refresh_in_progress = false;
    QString m_latest_release;
    struct PendingNotice {
        QString token;
        QString account_id;
        QString release_id;
    };
    std::optional<PendingNotice> m_pending_notice;
};

} // namespace lintor

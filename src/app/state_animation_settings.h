#pragma once

#include <QList>
#include <QObject>

#include <memory>

class QThread;

namespace lintor {

class ApiClient;
class ReactionMatcher;
class PetWindow;
class Session;
class Settings;
class StateAnimationDialog;
struct StateAnimationConfiguration;

// Keeps the one status animation editor ("自定义状态表情…" in the pet's menu) and applies what it
// saves: a guest's choices go to the settings and the pet, an account's into the session's
// account record and from there to the pet. A dialog belongs to the session token it was opened
// with; once that session ends it is invalidated and, when no request of it runs any more,
// replaced on the next opening.
//
// Signals: login_requested() when a guest's dialog asks to log in.
class StateAnimationSettings : public QObject {
    Q_OBJECT
public:
    StateAnimationSettings(const ApiClient &api, ReactionMatcher &matcher, Session &session,
                           Settings &settings, PetWindow *pet, QObject *parent = nullptr);
    ~StateAnimationSettings() override;

    // Shows the dialog, made anew or reloaded; refused with a notice on the pet while an
    // invalidated dialog still waits for its request.
    void open();
    // The server reports that the user's own animations or custom statuses changed: a shown
    // dialog reloads unless it already shows exactly that.
    void follow_own_change();
    // The session ended or another one began: the dialog closes and drops what still arrives.
    void invalidate();
    // Quitting: invalidates, and gives the request still under way (if any) to wait for.
    QList<QThread *> stop();

    StateAnimationDialog *dialog() const { return m_dialog.get(); }

signals:
    void login_requested();

private:
    void apply(StateAnimationDialog *dialog, const StateAnimationConfiguration &configuration);
    QString current_token() const;

    const ApiClient &m_api;
    ReactionMatcher &m_matcher;
    Session &m_session;
    Settings &m_settings;
    PetWindow *m_pet;
    std::unique_ptr<StateAnimationDialog> m_dialog;
};

} // namespace lintor

#pragma once

#include "common/realtime_event.h"

#include <QObject>

namespace lintor {

class PetWindow;
class Session;

// Keeps the session's account up to date from the realtime frames about the two accounts
// (presence, statuses, avatars, state animations) and shows the partner's presence and both
// statuses on the pet. The message pump, which owns the channel, hands it the frames of the
// current session only.
//
// Signals: `avatars_changed` and `statuses_changed` after a frame changed the account's
// avatars, or its statuses and their animations; `own_state_animations_changed` after a frame
// changed the user's own animations or custom statuses (which the status editor may show).
class AccountSync : public QObject {
    Q_OBJECT
public:
    AccountSync(Session &session, PetWindow *pet, QObject *parent = nullptr);

    // Without a signed-in account the frame changes nothing.
    void apply(const lintor::AccountEvent &event);

signals:
    void avatars_changed();
    void statuses_changed();
    void own_state_animations_changed();

private:
    void apply_presence(const PresenceChanged &changed);
    void apply_snapshot(const PresenceSnapshot &snapshot);
    void apply_status(const StatusChanged &changed);
    void apply_avatar(const AvatarChanged &changed);
    void apply_state_animations(const StateAnimationsChanged &changed);

    Session &m_session;
    PetWindow *m_pet;
};

} // namespace lintor

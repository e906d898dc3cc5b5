/*
 * Routes each realtime account event to the handler for its type, which writes the change into the
 * session's account and then tells the pet or emits a signal. The account is changed before anyone
 * is told, so listeners read the new values from the session.
 */
#include "app/account_sync.h"

#include "app/account.h"
#include "app/session.h"
#include "pet/pet_window.h"

namespace lintor {

AccountSync::AccountSync(Session &session, PetWindow *pet, QObject *parent)
    : QObject(parent), m_session(session), m_pet(pet) {}

void AccountSync::apply(const AccountEvent &event) {
    // The handlers dereference the account without testing it, so this check has to stay ahead of
    // them.
    if (!m_session.account())
        return;
    std::visit(
        [this](const auto &frame) {
            using Frame = std::decay_t<decltype(frame)>;
            // Chosen at compile time. The final branch takes whatever is not named above it, so a
            // new event type needs a branch of its own.
            if constexpr (std::is_same_v<Frame, PresenceChanged>)
                apply_presence(frame);
            else if constexpr (std::is_same_v<Frame, PresenceSnapshot>)
                apply_snapshot(frame);
            else if constexpr (std::is_same_v<Frame, StatusChanged>)
                apply_status(frame);
            else if constexpr (std::is_same_v<Frame, AvatarChanged>)
                apply_avatar(frame);
            else
                apply_state_animations(frame);
        },
        event);
}

void AccountSync::apply_presence(const PresenceChanged &changed) {
    // The pet shows the partner's presence only.
    std::optional<Account> &account = m_session.account();
    if (account->side_of(changed.user_id) != &account->partner)
        return;
    m_pet->show_partner_online(changed.online);
}

void AccountSync::apply_snapshot(const PresenceSnapshot &snapshot) {
    std::optional<Account> &account = m_session.account();
    // A look is matched by account id alone: any id but the own one overwrites the partner's side.
    for (const AccountLook &look : snapshot.user_states)
        account->side_of(look.user_id)->apply(look);
    // Emitted after the loop, so listeners see both sides updated.
    emit avatars_changed();
    emit statuses_changed();
    bool partner_online = false;
    // Any listed id but the own one means the partner is online: own id 7 with [7] gives false,
    // [7, 9] gives true, and an empty list gives false.
    for (const qint64 user : snapshot.online_user_ids) {
        if (user != account->own.id)
            partner_online = true;
    }
    m_pet->show_partner_online(partner_online);
}

void AccountSync::apply_status(const StatusChanged &changed) {
    std::optional<Account> &account = m_session.account();
    AccountSide *side = account->side_of(changed.user_id);
    side->status = changed.status_code;
    const QString status = side->status;
    if (side == &account->own) {
        m_pet->show_own_status(status);
    } else {
        m_pet->show_partner_status(status, true);
    }
}

void AccountSync::apply_avatar(const AvatarChanged &changed) {
    m_session.account()->side_of(changed.user_id)->avatar = changed.avatar;
    emit avatars_changed();
}

void AccountSync::apply_state_animations(const StateAnimationsChanged &changed) {
    AccountSide *side = m_session.account()->side_of(changed.user_id);
    side->state_animations = changed.state_animations;
    side->custom_statuses = changed.custom_statuses;
    emit statuses_changed();
    // side_of() returns the address of a member, so comparing pointers tells the sides apart.
    if (side == &m_session.account()->own)
        emit own_state_animations_changed();
}

} // namespace lintor

#pragma once

#include "common/account_state.h"
#include "common/skin.h"
#include "pet/pet_types.h"

#include <QObject>

#include <optional>

namespace lintor {

// Who the pet stands for, as the controller tells it: the account state, the skins of the user
// and the partner, their statuses with the labels of their custom statuses, and their own
// animation overrides. It keeps these values, normalises them and reports every change; the
// pet's expressions, presence, composer and menus read it. Status announcements are worded here.
//
// Signals:
// - account_state_set(previous): after every set_account_state, changed or not; the pet lines
//   up its other parts with it.
// - own_skin_changed, partner_skin_changed(previous): a valid skin replaced another.
// - own_status_changed: the user's status code changed.
// - partner_status_set: after every set_partner_status, changed or not.
// - state_animations_changed: the overrides changed.
// - notice_requested(text, duration_ms): a status announcement for the bubble.
//
// GUI thread only.
class PetProfile : public QObject {
    Q_OBJECT

public:
    PetProfile(Skin partner_skin, Skin own_skin, QObject *parent = nullptr);

    void set_account_state(AccountState state);
    AccountState account_state() const { return m_account_state; }
    bool paired() const { return m_account_state == AccountState::bound; }

    void set_own_skin(Skin skin);
    void set_partner_skin(Skin skin);
    Skin own_skin() const { return m_own_skin; }
    Skin partner_skin() const { return m_partner_skin; }
    // The skin the pet shows: the partner's while paired, the user's own otherwise.
    Skin skin() const { return paired() ? m_partner_skin : m_own_skin; }

    // Codes are normalised; an invalid one clears the status.
    void set_own_status(const QString &code);
    // With `announce`, a changed status is announced with the partner's name.
    void set_partner_status(const QString &code, bool announce = false);
    const std::optional<QString> &own_status_code() const { return m_own_status_code; }
    const std::optional<QString> &partner_status_code() const { return m_partner_status_code; }
    void show_own_status_confirmation();

    void set_own_custom_statuses(const StatusLabels &labels) { m_own_custom_statuses = labels; }
    void set_partner_custom_statuses(const StatusLabels &labels) { m_partner_custom_statuses = labels; }
    const StatusLabels &own_custom_statuses() const { return m_own_custom_statuses; }

    // Nothing happens when both equal the current ones.
    void set_state_animation_overrides(const StateAnimationOverrides &own,
                                       const StateAnimationOverrides &partner);
    const StateAnimationOverrides &own_state_animations() const { return m_own_state_animations; }
    const StateAnimationOverrides &partner_state_animations() const { return m_partner_state_animations; }

    // Logout or an account switch: statuses, their labels and the overrides go, silently.
    void reset_session();

signals:
    void account_state_set(AccountState previous);
    void own_skin_changed();
    void partner_skin_changed(Skin previous);
    void own_status_changed();
    void partner_status_set();
    void state_animations_changed();
    void notice_requested(const QString &text, int duration_ms);

private:
    QString status_label_for(const std::optional<QString> &code, const StatusLabels &custom) const;

    AccountState m_account_state = AccountState::bound;
    Skin m_partner_skin;
    Skin m_own_skin;
    std::optional<QString> m_own_status_code;
    std::optional<QString> m_partner_status_code;
    StatusLabels m_own_custom_statuses;
    StatusLabels m_partner_custom_statuses;
    StateAnimationOverrides m_own_state_animations;
    StateAnimationOverrides m_partner_state_animations;
};

} // namespace lintor

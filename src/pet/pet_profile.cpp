/*
 * Holds the account, skin, status and animation values the pet is drawn from, and tells listeners
 * when they are set. Each setter stores the new value before it emits, so a slot that reads the
 * profile back sees the new state; the old one travels as a signal argument where listeners need
 * it. Status codes pass through normalize_status first, and notices take their wording from
 * pet_texts.
 */
#include "pet/pet_profile.h"

#include "common/vocabulary.h"
#include "pet/pet_texts.h"

namespace lintor {

PetProfile::PetProfile(Skin partner_skin, Skin own_skin, QObject *parent)
    : QObject(parent), m_partner_skin(partner_skin), m_own_skin(own_skin) {}

void PetProfile::set_account_state(AccountState state) {
    const AccountState previous = m_account_state;
    m_account_state = state;
    emit account_state_set(previous);
}

void PetProfile::set_own_skin(Skin skin) {
    if (skin == m_own_skin)
        return;
    m_own_skin = skin;
    emit own_skin_changed();
}

void PetProfile::set_partner_skin(Skin skin) {
    if (skin == m_partner_skin)
        return;
    const Skin previous = m_partner_skin;
    m_partner_skin = skin;
    emit partner_skin_changed(previous);
}

QString PetProfile::status_label_for(const std::optional<QString> &code, const StatusLabels &custom) const {
    if (!code)
        return {};
    // The first matching custom entry with a non-empty label wins. An empty label falls through to
    // the built-in text, and a code without one gets the generic custom label.
    for (const auto &[custom_code, label] : custom) {
        if (custom_code == *code && !label.isEmpty())
            return label;
    }
    const QString builtin = status_label(*code);
    return builtin.isEmpty() ? pet_texts::CUSTOM_STATUS_LABEL : builtin;
}

void PetProfile::set_own_status(const QString &code) {
    const std::optional<QString> next = normalize_status(code);
    const bool changed = next != m_own_status_code;
    m_own_status_code = next;
    if (changed)
        emit own_status_changed();
}

void PetProfile::set_partner_status(const QString &code, bool announce) {
    const std::optional<QString> next = normalize_status(code);
    const bool changed = next != m_partner_status_code;
    m_partner_status_code = next;
    // The notice takes its label from the partner's custom statuses as they are now, so new labels
    // must be set before the status that uses them.
    if (announce && changed) {
        const pet_texts::Notice notice =
            next
                ? pet_texts::partner_status(m_partner_skin, status_label_for(next, m_partner_custom_statuses))
                : pet_texts::partner_status_cleared(m_partner_skin);
        emit notice_requested(notice.text, notice.duration_ms);
    }
    // Emitted after the notice and even when nothing changed.
    emit partner_status_set();
}

void PetProfile::show_own_status_confirmation() {
    const pet_texts::Notice notice =
        m_own_status_code ? pet_texts::own_status(status_label_for(m_own_status_code, m_own_custom_statuses))
                          : pet_texts::OWN_STATUS_CLEARED;
    emit notice_requested(notice.text, notice.duration_ms);
}

void PetProfile::set_state_animation_overrides(const StateAnimationOverrides &own,
                                               const StateAnimationOverrides &partner) {
    // Both sets are compared before either is stored, so a change to both is reported once.
    if (own == m_own_state_animations && partner == m_partner_state_animations)
        return;
    m_own_state_animations = own;
    m_partner_state_animations = partner;
    emit state_animations_changed();
}

void PetProfile::reset_session() {
    // The account state and both skins stay as they are; no signal goes out, so whoever resets the
    // session has to refresh the views.
    m_own_status_code.reset();
    m_partner_status_code.reset();
    m_own_state_animations.clear();
    m_partner_state_animations.clear();
    m_own_custom_statuses.clear();
    m_partner_custom_statuses.clear();
}

} // namespace lintor

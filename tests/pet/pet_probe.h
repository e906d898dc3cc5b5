#pragma once

#include "pet/image_preview.h"
#include "pet/pet_bubble.h"
#include "pet/pet_composer.h"
#include "pet/pet_context_menu.h"
#include "pet/pet_desktop_citizen.h"
#include "pet/pet_expressions.h"
#include "pet/pet_interaction_surface.h"
#include "pet/pet_picture_card.h"
#include "pet/pet_placement.h"
#include "pet/pet_presence.h"
#include "pet/pet_profile.h"
#include "pet/pet_reactions.h"
#include "pet/pet_window.h"
#include "pet/reaction_picker_menu.h"
#include "widgets/kezu_context_menu.h"

#include <QLabel>

#include <memory>
#include <stdexcept>

namespace lintor::test {

// What a PetWindow shows, read the way a person would see it, for tests that drive the pet
// through the program. The pet hands out none of its parts; each is a direct child, so the
// probe finds them there. The pet's own tests watch the parts themselves; the program's tests
// ask only the questions below them.
class PetProbe {
public:
    static constexpr int PICTURE_WAIT_LIMIT_MS = PetExpressions::PICTURE_WAIT_LIMIT_MS;

    explicit PetProbe(const PetWindow &pet) : m_pet(pet) {}
    explicit PetProbe(const PetWindow *pet) : m_pet(*pet) {}

    PetProfile &profile() const { return part<PetProfile>(); }
    PetPlacement &placement() const { return part<PetPlacement>(); }
    PetPresence &presence() const { return part<PetPresence>(); }
    PetExpressions &expressions() const { return part<PetExpressions>(); }
    PetBubble &bubble() const { return part<PetBubble>(); }
    PetPictureCard &picture_card() const { return part<PetPictureCard>(); }
    PetComposer &composer() const { return part<PetComposer>(); }
    PetContextMenu &context_menu() const { return part<PetContextMenu>(); }
    PetReactions &reactions() const { return part<PetReactions>(); }
    PetDesktopCitizen &desktop_citizen() const { return part<PetDesktopCitizen>(); }
    PetInteractionSurface *interaction_surface() const { return &part<PetInteractionSurface>(); }

    // --- for the program's tests ---
    AccountState account_state() const { return profile().account_state(); }
    std::optional<QString> partner_status_code() const { return profile().partner_status_code(); }
    // The notice running now, and the text the bubble shows (a notice or the latest message).
    QString notice() const { return bubble().notice(); }
    QString bubble_text() const { return bubble().label()->text(); }
    QLabel *bubble_label() const { return bubble().label(); }
    QString last_message() const { return bubble().last_message_text(); }
    void clear_notice() const { bubble().clear_notice(); }
    // The online marker beside the figure.
    QLabel *presence_marker() const { return presence().presence_icon(); }
    PetExpression expression() const { return expressions().expression(); }
    std::optional<QString> last_reaction_path() const { return expressions().last_reaction_path(); }
    QString animation() const { return expressions().current_animation_path(); }
    bool typing() const { return expressions().typing(); }
    void restore_base_state() const { expressions().restore_base_state(); }
    bool picture_shown() const { return picture_card().shown(); }
    QSize picture_size() const { return picture_card().preview()->source().size(); }
    // What takes drags, drops and clicks over the whole window.
    QWidget *drop_target() const { return interaction_surface(); }
    QuickMessageInput *quick_input() const { return composer().quick_input(); }
    void close_composer() const { composer().close(); }
    // A click on the pet at a global position, as the pointer gives it.
    void click_at(const QPoint &global) const {
        placement().begin_pointer_interaction(global);
        placement().end_pointer_interaction();
    }
    void lock_position(bool locked) const { placement().set_position_locked(locked); }
    std::unique_ptr<KezuContextMenu> build_context_menu() const { return context_menu().build(); }
    ReactionPickerMenu *picker() const { return reactions().picker(); }
    void toggle_picker() const { reactions().toggle_picker(); }
    void hide_picker() const { reactions().hide_picker(); }
    bool release_notice_visible() const { return reactions().release_notice_visible(); }
    void dismiss_release_notice() const { reactions().dismiss_release_notice(); }

private:
    template <typename Part> Part &part() const {
        Part *found = m_pet.findChild<Part *>(QString(), Qt::FindDirectChildrenOnly);
        if (!found)
            throw std::logic_error("the pet has no such part");
        return *found;
    }

    const PetWindow &m_pet;
};

} // namespace lintor::test

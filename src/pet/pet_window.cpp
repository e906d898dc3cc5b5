/*
 * Runs the desktop pet's window: builds the parts that do the work, connects them, and lays out
 * and stacks their widgets at the current scale. Account state and presence set from outside go to
 * the part that keeps them, whose signals lead back to the follow_* methods; these bring figure,
 * bubble and composer into line. Bubble, composer and picture share the top of the window, so the
 * methods that put one there first clear or move another. The taller window serves both pictures
 * and a message above an open composer; m_expanded_for_message marks the second use.
 */
#include "pet/pet_window.h"

#include "common/constants.h"
#include "pet/guest_tools.h"
#include "pet/image_preview.h"
#include "pet/interaction_menu.h"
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
#include "pet/pet_texts.h"
#include "pet/quick_message_input.h"
#include "pet/reaction_picker_menu.h"
#include "pet/unread_badge.h"
#include "widgets/hi_dpi_movie_label.h"
#include "window_system/window_system.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QToolButton>

namespace lintor {

// The two limits live in different headers. If one were changed alone, the text would vanish under
// a drag still being held, or outlive the pose; this stops the build instead.
static_assert(pet_texts::CATCH_NOTICE_MS == PetExpressions::CATCH_LIMIT_MS,
              "the catch notice lasts as long as the catch may");

// The order of creation matters: each part receives references to parts made before it, such as
// the figure from PetExpressions and the quick input from PetComposer. wire() runs once all of
// them exist, because it dereferences every one.
PetWindow::PetWindow(Skin partner_skin, Skin own_skin, StateMatcher state_matcher,
                     StateAnimationIdMatcher state_animation_matcher, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("petWindow"));
    setWindowTitle(DISPLAY_NAME);
    setAttribute(Qt::WA_TranslucentBackground);
    // Hiding the pet is not quitting, whatever kind of window it is.
    setAttribute(Qt::WA_QuitOnClose, false);
#ifdef Q_OS_MACOS
    // macOS hides tool windows when their application is not the active one; the pet has to stay
    // on the desktop then.
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
#endif
    // Made first because the expressions, presence, composer, menu and reactions all take a
    // reference to it. It is a child of the window, which the destructor has to take into account.
    m_profile = new PetProfile(partner_skin, own_skin, this);
    m_placement = new PetPlacement(*this);
    m_expressions =
        new PetExpressions(*this, *m_profile, std::move(state_matcher), std::move(state_animation_matcher));
    m_bubble = new PetBubble(*this);
    m_presence = new PetPresence(*this, *m_expressions->figure(), *m_profile);
    m_surface = new PetInteractionSurface(this);
    m_picture_card = new PetPictureCard(*this);
    PetPlacement *placement = m_placement;
    m_composer = new PetComposer(*this, *m_profile, [placement] { return placement->screen_areas(); });
    m_context_menu = new PetContextMenu(*this, *m_profile, *m_placement);
    m_citizen = new PetDesktopCitizen(*this, *m_expressions->figure(), *m_composer->quick_input(),
                                      WindowSystem::create());
    // On X11 Qt makes a tool window a utility window transient for the program's hidden leader
    // window, and xfwm4 stacks both kinds with the program's group: the pet sank under other
    // windows once the chat window had been shown and hidden. Where the window system layer sets
    // the type and states itself, the pet is a plain window (no native window exists yet).
    PetDesktopCitizen *citizen = m_citizen;
    // Handed over afterwards because the two need each other: the citizen is built on the
    // composer's quick input, and the composer asks the citizen about the keyboard.
    m_composer->set_keyboard_check([citizen] { return citizen->has_keyboard(); });
    if (m_citizen->window_system().active())
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Window);
    m_reactions = new PetReactions(*this, *m_profile);
    m_composer->add_own_window(m_reactions->picker());
    // Input and preview occupy the same strip as the bubble: in design pixels the label starts at
    // y 6, the other two at y 4. follow_message_over_composer() lifts the rule for a message that
    // has its own strip above the input.
    m_bubble->add_cover(m_composer->quick_input());
    m_bubble->add_cover(m_picture_card->preview());
    wire();

    m_expressions->restore_base_state();
    m_surface->raise();
    // Later on the placement's resized signal triggers these two steps; the first layout has to be
    // asked for directly.
    apply_scaled_layout();
    rescale_current_movie();
}

PetWindow::~PetWindow() {
    // ~QWidget hides and deletes the children after this destructor has run; their hide and
    // focus signals must not reach the half-destroyed pet.
    const QObjectList children = this->children();
    // Cuts only what leads from a direct child to the window, including lambdas that name the
    // window as context. Connections between two parts stay until one of them is deleted.
    for (QObject *child : children)
        child->disconnect(this);
    // The parts that read the profile go before it.
    delete m_citizen;
    // Left to the base class, the profile would be deleted ahead of its readers, as it is the
    // oldest child. A QObject deleted here removes itself from its parent's list, so it is not
    // deleted a second time.
    delete m_reactions;
    delete m_context_menu;
    // Reached through the composer, so it has to go while the composer still exists.
    delete m_composer->interaction_menu();
    delete m_composer;
    delete m_presence;
    delete m_expressions;
}

// Joins the parts, so that they need not know each other. Lambdas that only use a part still name
// the window as context, which lets the destructor cut them together with the rest. Keep that when
// adding one, or it may run during destruction.
void PetWindow::wire() {
    PetPlacement *placement = m_placement;
    PetExpressions *expressions = m_expressions;
    PetBubble *bubble = m_bubble;
    PetComposer *composer = m_composer;
    PetContextMenu *menu = m_context_menu;

    connect(placement, &PetPlacement::position_changed, this, &PetWindow::position_changed);
    connect(placement, &PetPlacement::size_preset_changed, this, &PetWindow::size_preset_changed);
    connect(placement, &PetPlacement::position_lock_changed, m_surface,
            &PetInteractionSurface::set_position_locked);
    connect(placement, &PetPlacement::position_lock_changed, this, &PetWindow::position_lock_changed);
    // The figure's geometry and the render size of its movie are separate settings; a new scale
    // has to reach both.
    connect(placement, &PetPlacement::resized, this, [this] {
        apply_scaled_layout();
        rescale_current_movie();
    });
    connect(placement, &PetPlacement::clicked, this, &PetWindow::click);

    // The placement's clicked signal carries no position, so the press is remembered here in
    // screen coordinates for click(), which looks for a link under it.
    connect(m_surface, &PetInteractionSurface::pressed, this,
            [this](const QPoint &global) { m_press_position = global; });
    connect(m_surface, &PetInteractionSurface::pressed, placement, &PetPlacement::begin_pointer_interaction);
    connect(m_surface, &PetInteractionSurface::moved, placement, &PetPlacement::continue_pointer_interaction);
    connect(m_surface, &PetInteractionSurface::released, placement, &PetPlacement::end_pointer_interaction);
    connect(m_surface, &PetInteractionSurface::context_menu_requested, menu, &PetContextMenu::exec);
    // A drag takes two hops: the surface tells the composer, which decides what it is, and its
    // catch_started, catch_cancelled and drop_committed signals below bring the window's pose and
    // notices along.
    connect(m_surface, &PetInteractionSurface::drag_caught, composer, &PetComposer::begin_image_catch);
    connect(m_surface, &PetInteractionSurface::drag_left, composer, &PetComposer::cancel_image_catch);
    connect(m_surface, &PetInteractionSurface::dropped, composer, &PetComposer::commit_drop);
    // The surface takes drops only in the bound state, see follow_account_state(). In any other
    // state the user gets the pairing hint instead.
    connect(m_surface, &PetInteractionSurface::drop_refused, this,
            [composer] { composer->show_pairing_hint(); });

    PetReactions *reactions = m_reactions;
    connect(menu, &PetContextMenu::reaction_picker_requested, reactions, &PetReactions::toggle_picker);
    connect(menu, &PetContextMenu::interaction_requested, composer, &PetComposer::choose_interaction);
    connect(menu, &PetContextMenu::language_driven_toggled, reactions,
            &PetReactions::set_language_driven_enabled);
    // Asked for through a callback, so the menu holds no second copy of the switch that could fall
    // out of step with the reactions.
    menu->set_language_driven_state([reactions] { return reactions->language_driven_enabled(); });
    menu->set_autostart_state([this] { return m_autostart; });
    connect(menu, &PetContextMenu::autostart_toggled, this, &PetWindow::autostart_toggled);
    // Any one of the five is enough to refuse the release notice. With a message in the bubble,
    // for instance, announce_new_reactions() returns false and the caller has to try again later.
    reactions->set_busy_check([this, composer, bubble] {
        return composer->is_open() || bubble->label()->isVisible() || m_picture_card->shown() ||
               m_placement->busy() || composer->catching_image();
    });
    reactions->set_anchor_top([this] { return frameGeometry().top(); });
    connect(reactions, &PetReactions::manual_reaction_requested, this, &PetWindow::reaction_chosen);
    connect(reactions, &PetReactions::releases_opened, this, &PetWindow::new_reactions_seen);
    connect(reactions, &PetReactions::language_driven_changed, this, &PetWindow::automatic_reactions_toggled);
    connect(reactions, &PetReactions::picker_closed, this, &PetWindow::reaction_picker_closed);
    connect(composer, &PetComposer::reaction_picker_requested, reactions, &PetReactions::toggle_picker);
    reactions->add_picker_toggle(composer->quick_input()->reaction_button());
    reactions->add_picker_toggle(composer->guest_tools()->reaction_button());
    // Carries the flag given to mark_new_reactions() on to the composer's button, so both dots
    // change together.
    connect(reactions, &PetReactions::release_unread_set, composer->quick_input(),
            &QuickMessageInput::set_release_unread);
    connect(reactions, &PetReactions::login_requested, this, &PetWindow::login_requested);
    connect(reactions, &PetReactions::pairing_requested, this, &PetWindow::pairing_requested);
    connect(m_profile, &PetProfile::account_state_set, this, &PetWindow::follow_account_state);
    connect(m_profile, &PetProfile::notice_requested, this,
            [bubble](const QString &text, int ms) { bubble->show_temporary_notice(text, ms); });

    connect(m_presence, &PetPresence::presence_changed, this, &PetWindow::follow_presence);
    connect(m_presence, &PetPresence::partner_reported, this, &PetWindow::follow_partner_report);
    connect(m_presence, &PetPresence::connection_lost_changed, this, &PetWindow::follow_connection_lost);
    connect(m_presence, &PetPresence::notice_requested, this,
            [bubble](const QString &text, int ms) { bubble->show_temporary_notice(text, ms); });
    connect(m_presence, &PetPresence::notice_cleared, this, [bubble] { bubble->clear_notice(); });
    connect(m_presence, &PetPresence::notice_withdrawn, this,
            [bubble](const QString &text) { bubble->withdraw_notice(text); });
    connect(m_presence, &PetPresence::open_chat_requested, this, &PetWindow::open_chat);
    // Badge and icon lie above the surface, so a right click on them does not reach it; this
    // second route opens the same menu.
    connect(m_presence, &PetPresence::context_menu_requested, menu, &PetContextMenu::exec);

    connect(expressions, &PetExpressions::typing_ended, this, [bubble] { bubble->refresh(); });
    connect(expressions, &PetExpressions::picture_wait_ended, this, &PetWindow::end_picture_wait);

    // A picture's path: show_image() starts the load, loaded leads to present_picture(), and the
    // card's timeout ends in hide_image_preview().
    connect(m_picture_card, &PetPictureCard::open_requested, this, &PetWindow::image_open_requested);
    connect(m_picture_card, &PetPictureCard::timed_out, this, &PetWindow::hide_image_preview);
    connect(m_picture_card, &PetPictureCard::loaded, this, &PetWindow::present_picture);

    connect(composer, &PetComposer::quick_send_requested, this, &PetWindow::quick_send_requested);
    connect(composer, &PetComposer::pairing_requested, this, &PetWindow::pairing_requested);
    connect(composer, &PetComposer::image_paste_requested, this, &PetWindow::image_paste_requested);
    connect(composer, &PetComposer::image_drop_requested, this, &PetWindow::image_drop_requested);
    connect(composer, &PetComposer::remote_image_drop_requested, this,
            &PetWindow::remote_image_drop_requested);
    connect(composer, &PetComposer::file_drop_requested, this, &PetWindow::file_drop_requested);
    connect(composer, &PetComposer::link_drop_requested, this, &PetWindow::link_drop_requested);
    connect(composer, &PetComposer::interaction_requested, this, &PetWindow::interaction_requested);
    // The bubble makes way as the composer opens, and the finished signal below refreshes it so
    // that a message still kept can show again.
    connect(composer, &PetComposer::opening, this, [bubble] { bubble->hide(); });
    // Layout comes first for the new input state; the message is then judged, and if that changes
    // the window's height, the resize lays everything out once more.
    connect(composer, &PetComposer::input_shown_changed, this, [this] {
        apply_scaled_layout();
        follow_message_over_composer();
    });
    connect(composer->quick_input(), &QuickMessageInput::layout_changed, this,
            &PetWindow::apply_scaled_layout);
    connect(composer, &PetComposer::draft_changed, this,
            [expressions, composer] { expressions->set_composing(composer->composing()); });
    connect(composer, &PetComposer::finished, this, [bubble] { bubble->refresh(); });
    connect(composer, &PetComposer::catch_started, this, &PetWindow::begin_image_catch);
    connect(composer, &PetComposer::catch_cancelled, this, &PetWindow::cancel_image_catch);
    connect(composer, &PetComposer::drop_committed, this, &PetWindow::commit_drop);

    connect(menu, &PetContextMenu::open_chat_requested, this, &PetWindow::open_chat);
    connect(menu, &PetContextMenu::register_requested, this, &PetWindow::register_requested);
    connect(menu, &PetContextMenu::status_requested, this, &PetWindow::status_requested);
    connect(menu, &PetContextMenu::state_animations_requested, this, &PetWindow::state_animations_requested);
    connect(menu, &PetContextMenu::screenshot_requested, this, &PetWindow::screenshot_requested);
    connect(menu, &PetContextMenu::notebook_requested, this, &PetWindow::notebook_requested);
    connect(menu, &PetContextMenu::feedback_requested, this, &PetWindow::feedback_requested);
    connect(menu, &PetContextMenu::check_update_requested, this, &PetWindow::check_update_requested);
    connect(menu, &PetContextMenu::hide_requested, this, &PetWindow::hide_requested);
    connect(menu, &PetContextMenu::account_requested, this, &PetWindow::account_requested);
    connect(menu, &PetContextMenu::logout_requested, this, &PetWindow::logout_requested);
    connect(menu, &PetContextMenu::size_preset_chosen, placement, &PetPlacement::set_size_preset);
    connect(menu, &PetContextMenu::position_lock_toggled, placement, &PetPlacement::set_position_locked);
    connect(menu, &PetContextMenu::reset_position_requested, placement,
            &PetPlacement::reset_position_and_size);
}

// --- layout ---

void PetWindow::rescale_current_movie() {
    m_expressions->figure()->setRenderSize(m_placement->movie_target_size());
}

namespace {

// How much taller than the standard preset the expanded window is, in design pixels.
constexpr int EXPANSION_DESIGN_HEIGHT = 60;

} // namespace

// Design coordinates at the standard size, scaled; the figure moves below an open composer, and
// the markers follow the figure. With a message above the composer the window has grown at its
// top, so the composer and the figure keep their place on the screen.
void PetWindow::apply_scaled_layout() {
    const PetPlacement &place = *m_placement;
    const double s = place.scale();
    QuickMessageInput *input = m_composer->quick_input();
    ImagePreview *preview = m_picture_card->preview();
    // isHidden() reads the widget's own flag. isVisible() would be false for every child while the
    // pet itself is hidden, and a layout done then would treat an open composer as closed.
    const bool preview_shown = !preview->isHidden();
    const bool input_shown = !input->isHidden();
    // A shown picture wins over the message: it needs the same space at the top, so no lift is
    // applied beside it.
    const bool message_over = m_expanded_for_message && input_shown && !preview_shown;
    const int lift = message_over ? EXPANSION_DESIGN_HEIGHT : 0;

    // With a lift of 60 the label spans y 2 to 60 and the input moves from 4 to 64, so the message
    // sits in the strip the window has gained. Without it the label spans 6 to 74, behind the
    // input.
    m_bubble->label()->setGeometry(message_over ? place.scaled_geometry(20, 2, 220, 58)
                                                : place.scaled_geometry(20, 6, 220, 68));
    const QRect input_rect = place.scaled_geometry(15, 4 + lift, 230, 0);
    // Position and width follow the scale, the height does not: it is a fixed pixel constant, and
    // the zero height in input_rect is never used. At a small scale the input therefore takes up
    // more of the window, which the figure allows for below.
    input->setGeometry(input_rect.x(), input_rect.y(), input_rect.width(), QuickMessageInput::HEIGHT);
    m_composer->guest_tools()->setGeometry(input_rect.x(), input_rect.y(), input_rect.width(),
                                           GuestTools::HEIGHT);
    preview->setGeometry(preview_shown ? place.scaled_geometry(15, 0, 230, 150)
                                       : place.scaled_geometry(15, 4, 230, 150));
    // Under a picture the figure starts at 150, exactly where the card ends; otherwise at 76, or
    // at 136 with the lift.
    QRect pet = preview_shown ? place.scaled_geometry(35, 150, 190, 210)
                              : place.scaled_geometry(35, 76 + lift, 190, 210);
    if (input_shown && !preview_shown) {
        const int input_bottom = input->geometry().bottom();
        // bottom() is the last row inside the rectangle, so adding 9 leaves 8 free pixels. With an
        // input bottom of 79 at scale 1 the figure moves from 76 to 88. In a window 300 high its
        // height is then cut from 210 to 204, which keeps 8 pixels free below it.
        const int top = std::max(pet.top(), input_bottom + 9);
        pet = QRect(pet.x(), top, pet.width(), std::min(pet.height(), height() - top - 8));
    }
    m_expressions->figure()->setGeometry(pet);

    // The markers are designed for a figure whose top is at 76, so they move by its distance from
    // there. At scale 1 a lifted figure at 136 gives 60, and the presence badge goes from y 86 to
    // 146.
    const int offset = pet.top() - scaled_value(s, 76);
    m_presence->presence_badge()->setGeometry(place.scaled_geometry(182, 86, 16, 16).translated(0, offset));
    m_presence->presence_icon()->setGeometry(place.scaled_geometry(201, 82, 24, 24).translated(0, offset));
    m_presence->unread_badge()->setGeometry(place.scaled_geometry(218, 108, 34, 34).translated(0, offset));

    m_bubble->set_scale(s);
    m_picture_card->set_scale(s);
    // The surface spans the whole window and takes the pointer for everything beneath it;
    // raise_stack() must follow, to put the widgets with clicks of their own back on top.
    m_surface->setGeometry(rect());
    m_presence->set_scale(s);

    raise_stack();
    InteractionMenu *palette = m_composer->interaction_menu();
    if (palette->isVisible()) {
        m_composer->position_interaction_palette();
        palette->raise();
    }
}

void PetWindow::raise_stack() {
    // The surface is raised first and the others after it, so each ends up higher than the one
    // before. The quick input comes last and is therefore the topmost. A new clickable child of
    // the window belongs in this list.
    m_surface->raise();
    // The guest tools are buttons too: a re-layout must not bury them under the surface, or they
    // would stop taking clicks until shown again.
    for (QWidget *child : {static_cast<QWidget *>(m_composer->guest_tools()),
                           static_cast<QWidget *>(m_picture_card->preview()),
                           static_cast<QWidget *>(m_presence->presence_badge()),
                           static_cast<QWidget *>(m_presence->presence_icon()),
                           static_cast<QWidget *>(m_presence->unread_badge()),
                           static_cast<QWidget *>(m_composer->quick_input())}) {
        if (!child->isHidden())
            child->raise();
    }
}

// --- the account and the session ---

void PetWindow::follow_account_state(AccountState previous) {
    // The profile already holds the new state, the argument is the former one. Setting the same
    // state again also arrives here, hence the comparison below: a bound pet keeps its message and
    // last reaction in that case.
    const AccountState next = m_profile->account_state();
    m_composer->follow_account_state(previous);
    m_surface->set_drops_accepted(next == AccountState::bound);
    const bool changed = next != previous;
    if (changed) {
        m_expressions->clear_last_reaction_path();
        m_bubble->clear_message();
        m_expressions->drop_typing();
    }
    // Runs even when the state did not change, so an unbound pet never keeps a partner's presence,
    // an open palette or a typing pose.
    if (next != AccountState::bound) {
        m_composer->hide_interaction_palette();
        m_expressions->drop_typing();
        m_presence->reset();
        m_expressions->restore_base_state();
    } else if (changed) {
        m_expressions->restore_base_state();
    }
    // After the base state, which would otherwise replace the typing pose.
    m_expressions->start_typing();
    follow_message_over_composer();
}

void PetWindow::reset_session() {
    m_reactions->reset_session();
    m_composer->reset_session();
    m_expressions->reset_session();
    m_bubble->reset_session();
    m_presence->reset();
    // The profile is reset after its readers, and the base state is restored only then, so that
    // the figure is chosen from the cleared profile and not from the previous account.
    m_profile->reset_session();
    m_expressions->restore_base_state();
    follow_message_over_composer();
}

// --- whom the pet stands for ---

void PetWindow::show_account_state(AccountState state) {
    // Comes back as account_state_set, which runs follow_account_state() with the former state.
    m_profile->set_account_state(state);
}

void PetWindow::show_own_skin(Skin skin) {
    m_profile->set_own_skin(skin);
}

void PetWindow::show_partner_skin(Skin skin) {
    m_profile->set_partner_skin(skin);
}

void PetWindow::show_own_status(const QString &code) {
    m_profile->set_own_status(code);
}

void PetWindow::show_partner_status(const QString &code, bool announce) {
    m_profile->set_partner_status(code, announce);
}

void PetWindow::use_custom_statuses(const StatusLabels &own, const StatusLabels &partner) {
    m_profile->set_own_custom_statuses(own);
    m_profile->set_partner_custom_statuses(partner);
}

void PetWindow::use_state_animations(const StateAnimationOverrides &own,
                                     const StateAnimationOverrides &partner) {
    m_profile->set_state_animation_overrides(own, partner);
}

void PetWindow::confirm_own_status(bool own_figure) {
    // Only when the figure is concerned are the last reaction and the pose touched, and a typing
    // pose is left running. The confirmation is asked for in both cases.
    if (own_figure) {
        m_expressions->clear_last_reaction_path();
        if (!m_expressions->typing())
            m_expressions->restore_base_state();
    }
    m_profile->show_own_status_confirmation();
}

void PetWindow::refresh_state_animation() {
    m_expressions->refresh_state_asset();
}

Skin PetWindow::own_skin() const {
    return m_profile->own_skin();
}

QString PetWindow::shown_animation() const {
    return m_expressions->current_animation_path();
}

Skin PetWindow::shown_skin() const {
    return m_profile->skin();
}

// --- presence ---

void PetWindow::show_partner_online(bool online) {
    // The presence part keeps the value and reports back through its signals, which run
    // follow_presence(), follow_partner_report() and follow_connection_lost().
    m_presence->set_partner_online(online);
}

std::optional<bool> PetWindow::partner_online() const {
    return m_presence->partner_online();
}

void PetWindow::show_connection_lost(bool lost) {
    m_presence->set_connection_lost(lost);
}

void PetWindow::show_unread(int count) {
    m_presence->set_unread(count);
}

void PetWindow::follow_chat_typing(bool typing) {
    if (typing)
        m_expressions->start_typing();
    else
        m_expressions->stop_typing();
}

void PetWindow::follow_presence() {
    const std::optional<bool> online = m_presence->partner_online();
    m_expressions->set_partner_presence(online, m_presence->connection_lost());
    // An empty optional does not equal false, so a presence that is still unknown does not count
    // as offline here.
    m_bubble->set_partner_offline(online == false);
    follow_message_over_composer();
}

void PetWindow::follow_partner_report() {
    m_expressions->clear_last_reaction_path();
    if (!m_expressions->typing())
        m_expressions->restore_base_state();
    m_bubble->refresh();
}

// Unlike a report about the partner, a lost or regained connection leaves the last reaction path
// in place.
void PetWindow::follow_connection_lost() {
    if (!m_expressions->typing())
        m_expressions->restore_base_state();
    m_bubble->refresh();
}

// --- where the pet stands ---

void PetWindow::restore_place(const QString &size_preset, bool locked, std::optional<QPoint> position) {
    // The size comes first: whether a stored position is still on a screen can only be judged for
    // the window at its restored size.
    m_placement->set_size_preset(size_preset);
    m_placement->set_position_locked(locked);
    if (position) {
        move(*position);
        m_placement->ensure_visible_on_screen();
    } else {
        m_placement->reset_position_and_size();
    }
}

void PetWindow::bring_onto_screen() {
    m_placement->ensure_visible_on_screen();
}

QList<ScreenArea> PetWindow::screen_areas() const {
    return m_placement->screen_areas();
}

// --- what takes the stage ---

void PetWindow::show_notice(const QString &text, int duration_ms) {
    m_bubble->show_temporary_notice(text, duration_ms);
}

void PetWindow::show_pairing_hint() {
    m_composer->show_pairing_hint();
}

void PetWindow::show_pairing_hint(const QString &text) {
    m_composer->show_pairing_hint(text);
}

void PetWindow::end_reaction() {
    // A call that comes late, when a picture or an interaction has already taken over, must not
    // end that.
    if (m_expressions->expression().kind() != PetExpression::Kind::reaction)
        return;
    m_expressions->clear_last_reaction_path();
    m_expressions->restore_base_state();
}

void PetWindow::set_screenshot_activity(const ScreenshotActivity *activity) {
    m_reactions->set_screenshot_activity(activity);
}

void PetWindow::play_reaction(const QString &path, const QString &message) {
    m_expressions->drop_typing();
    // A reaction without words takes the stage alone. With a message the composer stays open, and
    // the text goes above it through follow_new_message().
    if (message.isEmpty()) {
        m_composer->hide_input();
        m_composer->hide_interaction_palette();
        m_bubble->clear_notice();
    }
    m_expressions->play_reaction(path);
    // Comes after the reaction has started: make_room_for_message() then no longer finds the
    // picture pose and does not put the base state over the reaction. It is also called with an
    // empty text, so a shown picture gives way in either case.
    show_message(message);
}

void PetWindow::play_interaction(const QString &action, Skin initiator) {
    // Checked before anything is touched, so an unknown action closes neither composer nor
    // palette.
    if (!find_interaction(action))
        return;
    m_expressions->drop_typing();
    m_composer->hide_input();
    m_composer->hide_interaction_palette();
    m_bubble->clear_message();
    m_bubble->refresh();
    m_expressions->play_interaction(action, initiator);
}

void PetWindow::finish_local_send() {
    m_bubble->clear_message();
    m_expressions->finish_local_send();
    // With the message gone, a window that had grown for it shrinks again here.
    follow_message_over_composer();
}

void PetWindow::show_message(const QString &text) {
    // The picture has to go first, as it would keep the message from being placed above the
    // composer; the last step reads the text the bubble has just been given.
    make_room_for_message();
    m_bubble->show_message(text);
    follow_new_message();
}

void PetWindow::show_file_message(const QString &text, const QString &file_name) {
    make_room_for_message();
    m_bubble->show_file_message(text, file_name);
    follow_new_message();
}

void PetWindow::make_room_for_message() {
    // A message takes the place of a shown picture the way its timer would: the window collapses
    // and the pet stops waiting for the picture, so it does not stay tall and deaf to clicks. A
    // picture still decoding is overtaken the same way: it must not cover the message later.
    if (m_picture_card->shown() || m_picture_card->loading()) {
        m_picture_card->hide();
        m_placement->set_image_preview_expanded(false);
        // A drag held over the pet uses the same pose. It is still going on, so its pose stays
        // although the picture goes.
        if (m_expressions->expression().kind() == PetExpression::Kind::picture_receive &&
            !m_composer->catching_image())
            m_expressions->restore_base_state();
    }
}

void PetWindow::follow_new_message() {
    // The composer covers the bubble; the partner's words must not wait behind it until the user
    // happens to close it. They go above it, and what the user types stays untouched.
    if (!m_composer->quick_input()->isHidden() && !m_bubble->last_message_text().isEmpty())
        m_message_over_composer = true;
    follow_message_over_composer();
}

void PetWindow::follow_message_over_composer() {
    // Every condition has to hold, and an unknown presence passes, as only a known false counts as
    // offline. Example: a message arrives while the user types, so this becomes true and the
    // window grows. Closing the composer makes it false and the window shrinks; opening it again
    // does not bring the message back above it.
    const bool over = m_message_over_composer && !m_composer->quick_input()->isHidden() &&
                      !m_bubble->last_message_text().isEmpty() &&
                      m_presence->partner_online() != std::optional<bool>(false) && !m_picture_card->shown();
    // Once gone it stays gone: only the next message that arrives brings it back.
    m_message_over_composer = over;
    m_bubble->set_message_over_covers(over);
    // Only a change may reach the placement, because pictures use the same expansion. While a
    // picture is shown both values are false, and an unconditional call would collapse the window
    // around it.
    if (over != m_expanded_for_message) {
        // Set before the resize, since the layout it triggers reads this flag to work out the
        // lift.
        m_expanded_for_message = over;
        m_placement->set_image_preview_expanded(over);
    }
    m_bubble->refresh();
}

// --- received pictures ---

void PetWindow::play_image_receive(std::optional<Skin> sender) {
    // A received picture overrides a drag in progress. If the catch stayed on,
    // hide_image_preview() would later leave the pose standing.
    m_composer->stop_catching();
    m_expressions->drop_typing();
    m_composer->hide_input();
    m_composer->hide_interaction_palette();
    m_picture_card->hide();
    m_picture_card->clear();
    m_placement->set_image_preview_expanded(false);
    m_expressions->clear_last_reaction_path();
    m_bubble->clear_message();
    m_bubble->clear_notice();
    m_bubble->refresh();
    // Ended by the picture's card once its file is here, else by the pose's time limit.
    m_expressions->enter_picture_pose(sender.value_or(m_profile->partner_skin()),
                                      PetExpressions::PICTURE_WAIT_LIMIT_MS);
}

void PetWindow::show_image(const QString &path) {
    // Only starts the load; until the card reports loaded, the receiving pose and its time limit
    // go on.
    m_picture_card->load(path);
}

void PetWindow::present_picture() {
    // The input goes before the card is shown and the window grows, because a message above the
    // composer uses the same expansion and has to give it up first.
    m_composer->hide_input();
    m_composer->hide_interaction_palette();
    m_bubble->hide();
    m_picture_card->show();
    m_placement->set_image_preview_expanded(true);
    m_picture_card->preview()->raise();
    // The file is here, so the time limit must no longer fire. The pose itself stays until
    // hide_image_preview() ends it with the card.
    m_expressions->stop_picture_wait();
}

void PetWindow::hide_image_preview() {
    m_picture_card->hide();
    m_placement->set_image_preview_expanded(false);
    if (m_expressions->expression().kind() == PetExpression::Kind::picture_receive &&
        !m_composer->catching_image())
        m_expressions->restore_base_state();
    m_bubble->refresh();
}

bool PetWindow::showing_picture() const {
    // The pose covers the wait for a file, the card the time it is on show. click() ignores the
    // pet during both.
    return m_expressions->expression().kind() == PetExpression::Kind::picture_receive ||
           m_picture_card->shown();
}

// Only the pose an attempt left behind ends; what the pet showed otherwise stays.
void PetWindow::end_picture_pose_unless_shown() {
    if (m_expressions->expression().kind() == PetExpression::Kind::picture_receive &&
        !m_picture_card->shown())
        m_expressions->restore_base_state();
}

// --- drags and drops ---

void PetWindow::begin_image_catch() {
    m_expressions->drop_typing();
    m_composer->hide_input();
    m_picture_card->hide();
    m_placement->set_image_preview_expanded(false);
    // The partner's character takes the picture, since the drop is meant for them.
    m_expressions->enter_picture_pose(m_profile->partner_skin(), PetExpressions::CATCH_LIMIT_MS);
    m_bubble->show_temporary_notice(pet_texts::CATCH);
}

void PetWindow::cancel_image_catch() {
    // Stopped first, so that the limit of an abandoned catch cannot run end_picture_wait() later.
    // The base state can be restored without a check, because the catch itself had entered the
    // pose.
    m_expressions->stop_picture_wait();
    m_bubble->clear_notice();
    m_expressions->restore_base_state();
    m_bubble->refresh();
}

// Stays until the controller reports the outcome, or the pose's time limit gives up on it.
void PetWindow::commit_drop() {
    // Continues the pose begun by the catch. It ends in finish_image_send() when an outcome
    // arrives, or in end_picture_wait() when none does.
    m_expressions->wait_for_picture();
    m_bubble->hold_notice(pet_texts::DROP_TEXT);
}

// The fallback for a transfer or a drag that never reported back: the pose, the catch and the
// notices that belong to them go, and the pet answers clicks again.
void PetWindow::end_picture_wait() {
    m_expressions->stop_picture_wait();
    m_composer->stop_catching();
    // The limit can pass during the catch or after the drop, so the texts of both stages are
    // withdrawn.
    m_bubble->withdraw_notice(pet_texts::CATCH.text);
    m_bubble->withdraw_notice(pet_texts::DROP_TEXT);
    end_picture_pose_unless_shown();
    m_bubble->refresh();
}

void PetWindow::finish_image_send(bool succeeded, const QString &message) {
    m_composer->stop_catching();
    m_expressions->stop_picture_wait();
    // A paste from the composer never entered the pose, and what the pet showed before stays.
    end_picture_pose_unless_shown();
    // Also takes the place of the drop text, which would otherwise stay, having no timer. A
    // failure remains for 4000 ms, a success for 2500 ms.
    m_bubble->show_temporary_notice(message,
                                    succeeded ? pet_texts::SEND_SUCCEEDED_MS : pet_texts::SEND_FAILED_MS);
}

// --- reactions ---

void PetWindow::set_reaction_provider(ReactionProvider provider) {
    // The provider is called on loader threads, so it must not touch widgets or other state of the
    // GUI thread.
    m_reactions->set_provider(std::move(provider));
}

void PetWindow::enable_reaction_favorites(std::function<bool(const QString &)> lookup,
                                          std::function<std::optional<bool>(const QString &)> toggle) {
    m_reactions->enable_favorites(std::move(lookup), std::move(toggle));
}

const ReactionItem *PetWindow::shown_reaction(const QString &id) const {
    return m_reactions->shown_item(id);
}

bool PetWindow::reaction_picker_open() const {
    return m_reactions->picker()->isVisible();
}

void PetWindow::open_reaction_picker_at(const QPoint &anchor) {
    m_reactions->open_picker_at(anchor);
}

void PetWindow::set_automatic_reactions(bool enabled) {
    m_reactions->set_language_driven_enabled(enabled);
}

void PetWindow::set_update_available(bool available) {
    m_context_menu->set_update_available(available);
}

void PetWindow::mark_new_reactions(bool unread) {
    m_reactions->set_release_unread(unread);
}

bool PetWindow::announce_new_reactions() {
    return m_reactions->show_release_notice();
}

// --- clicks and events ---

// A click toggles the composer, except while a picture shows or is awaited.
void PetWindow::click() {
    if (showing_picture())
        return;
    const PetBubbleLabel *bubble = m_bubble->label();
    // The surface lies above the bubble and takes the pointer, so the label never sees the click
    // itself. The press point is mapped into the label instead, and a link found there is opened
    // without toggling the composer.
    if (const QString url = bubble->link_at(bubble->mapFromGlobal(m_press_position)); !url.isEmpty()) {
        emit link_open_requested(url);
        return;
    }
    if (m_composer->is_open())
        m_composer->close();
    else
        m_composer->open();
}

void PetWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Source mode overwrites the pixels with transparent ones. Blending a transparent colour over
    // them, as SourceOver does, would leave the previous frame visible.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMovie *movie = m_expressions->figure()->movie();
    // A valid movie is painted by the figure's own label. What follows is a simple drawn figure
    // for when there is none.
    if (movie && movie->isValid())
        return;
    const double s = m_placement->scale();
    // From here on the coordinates are design pixels: at scale 1.5 the body's left edge at 66
    // lands on 99 and its width of 104 becomes 156.
    painter.scale(s, s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF5, 0xA6, 0xB8));
    painter.drawEllipse(QRectF(66, 105, 104, 116));
    painter.setBrush(QColor(0xFF, 0xF7, 0xF3));
    painter.drawEllipse(QRectF(85, 143, 68, 58));
    QPen eyes(QColor(0x3B, 0x30, 0x34), 5);
    // A round cap turns each drawn point into a dot 5 units wide; the default cap would make
    // squares. The eyes at 101 and 137 lie 18 to either side of 119, the middle of the light
    // ellipse.
    eyes.setCapStyle(Qt::RoundCap);
    painter.setPen(eyes);
    painter.drawPoint(QPointF(101, 158));
    painter.drawPoint(QPointF(137, 158));
}

void PetWindow::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    // A move can arrive while the constructor is still creating the parts.
    if (!m_composer || !m_placement)
        return;
    if (m_composer->interaction_menu()->isVisible())
        m_composer->position_interaction_palette();
    // Told of every move, including those the placement did not start, such as the one in
    // restore_place().
    m_placement->window_moved();
}

void PetWindow::contextMenuEvent(QContextMenuEvent *event) {
    // For requests that reach the window itself; those on the surface, badge and icon come in
    // through the signals connected in wire().
    m_context_menu->exec(event->globalPos());
    event->accept();
}

} // namespace lintor

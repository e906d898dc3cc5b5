#pragma once

#include "common/account_state.h"
#include "common/json.h"
#include "common/skin.h"
#include "pet/pet_geometry.h"
#include "pet/pet_types.h"
#include "reactions/reaction_page.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <stop_token>

class QPixmap;

namespace lintor {

class PetBubble;
class PetComposer;
class PetContextMenu;
class PetDesktopCitizen;
class PetExpressions;
class PetInteractionSurface;
class PetPictureCard;
class PetPlacement;
class PetPresence;
class PetProfile;
class PetReactions;
class ScreenshotActivity;

// The desktop pet: a small frameless always-on-top window that stands for the partner once the
// account is paired and for the user before. It owns the parts that do the work and wires them
// together; none of them is handed out:
//
//   profile      who the pet stands for: account state, skins, statuses, overrides
//   placement    size, scale, position, dragging, settling, lock
//   presence     online marker, connection-lost look, unread badge
//   expressions  the figure's animation: base expression, typing, reactions, poses
//   bubble       the latest message and timed notices
//   picture card a received picture shown above the pet
//   composer     quick input, guest tools, interaction palette, pastes, drags and drops
//   context menu the right-click menu
//   citizen      its standing among the desktop's windows: stacking, workspaces, focus, shape
//   reactions    the reaction picker, the release notice, the automatic-reaction switch
//
// The program tells the pet what happened (a message arrived, the partner came online, a notice
// to show) and the pet decides which parts change; what the pet shows that others must know
// leaves as a signal, or as one of the few read-only questions below. Every user action leaves as
// one of the pet's signals. GUI thread only.
class PetWindow : public QWidget {
    Q_OBJECT

public:
    // (request, own skin, progress, stop) -> picker page, called on the picker's loader thread.
    using ReactionProvider = std::function<ReactionPage(
        const ReactionRequest &request, const QString &skin,
        const std::function<void(const ReactionPage &)> &progress, std::stop_token stop)>;

    explicit PetWindow(Skin partner_skin = Skin::white, Skin own_skin = Skin::brown,
                       StateMatcher state_matcher = {}, StateAnimationIdMatcher state_animation_matcher = {},
                       QWidget *parent = nullptr);
    ~PetWindow() override;

    // Logout or an account switch: everything the session showed goes.
    void reset_session();
    // While it is active the picker and the release notice keep still.
    void set_screenshot_activity(const ScreenshotActivity *activity);
    // Whether the program starts at login, shown as the context menu's check mark; absent while
    // unknown, and the entry is then left out.
    void set_autostart_state(std::optional<bool> enabled) { m_autostart = enabled; }

    // --- whom the pet stands for ---
    void show_account_state(AccountState state);
    void show_own_skin(Skin skin);
    void show_partner_skin(Skin skin);
    // Codes are normalised; an invalid one clears the status.
    void show_own_status(const QString &code);
    // With `announce`, a changed status is announced with the partner's name.
    void show_partner_status(const QString &code, bool announce);
    void use_custom_statuses(const StatusLabels &own, const StatusLabels &partner);
    void use_state_animations(const StateAnimationOverrides &own, const StateAnimationOverrides &partner);
    // The user chose a status: its confirmation shows, and when the figure stands for the user
    // (`own_figure`) it leaves a reaction for the new status at once, unless the partner types.
    void confirm_own_status(bool own_figure);
    // The catalogue or the overrides changed: the figure re-resolves its animation.
    void refresh_state_animation();
    Skin own_skin() const;
    // The file the figure plays; empty while it draws its placeholder.
    QString shown_animation() const;
    // The partner's skin while paired, the user's own otherwise.
    Skin shown_skin() const;

    // --- the partner and the conversation ---
    void show_partner_online(bool online);
    // Unknown until the server tells: then nullopt.
    std::optional<bool> partner_online() const;
    void show_connection_lost(bool lost);
    void show_unread(int count);
    // The user types in the chat window (or stopped). The typing pose belongs to the pet's own
    // composer, so this only applies the pet's typing rule, which may end a finished interaction.
    void follow_chat_typing(bool typing);

    // --- where the pet stands ---
    // The remembered size, lock and position (nullopt: the default place) at start.
    void restore_place(const QString &size_preset, bool locked, std::optional<QPoint> position);
    // Moves the pet back onto a screen when a screen it stood on went.
    void bring_onto_screen();
    QList<ScreenArea> screen_areas() const;

    // --- what takes the stage ---
    // A timed notice in the bubble.
    void show_notice(const QString &text, int duration_ms);
    // The composer's hint that a partner must be invited first.
    void show_pairing_hint();
    void show_pairing_hint(const QString &text);
    // A reaction that stays on the pet; without a message the composer and the notice make way.
    void play_reaction(const QString &path, const QString &message = {});
    // A reaction previewed or played on the pet ends, and the figure returns to its state.
    void end_reaction();
    // An interaction for 4 s; unknown actions are ignored.
    void play_interaction(const QString &action, Skin initiator);
    // A picture message arrived: the pose of its sender (else the partner) until show_image or
    // the pose's time limit.
    void play_image_receive(std::optional<Skin> sender = std::nullopt);
    // The received picture is here: once decoded (off the GUI thread) it is shown in the taller
    // layout; an unreadable file changes nothing, and neither does a decode that a message, the
    // picture's time or a new pose overtook.
    void show_image(const QString &path);
    // A message takes the bubble, and the place of a shown picture.
    void show_message(const QString &text);
    // A message about a received file, with the file's name (as the sender wrote it) under it.
    void show_file_message(const QString &text, const QString &file_name);
    // After every message the user sent, from the pet or the chat window.
    void finish_local_send();
    // The outcome of a dropped or pasted picture, file or link: the pose an attempt left behind
    // ends, and `message` shows for 2.5 s (success) or 4 s.
    void finish_image_send(bool succeeded, const QString &message);

    // --- reactions ---
    // The picker's provider; an empty one stops feeding it (the provider's owner goes).
    void set_reaction_provider(ReactionProvider provider);
    void enable_reaction_favorites(std::function<bool(const QString &)> lookup,
                                   std::function<std::optional<bool>(const QString &)> toggle);
    // The item with this id the picker shows now, or null (a chosen id is looked up in them).
    const ReactionItem *shown_reaction(const QString &id) const;
    bool reaction_picker_open() const;
    // Opens the picker with its lower left corner at `anchor` (the chat composer's button).
    void open_reaction_picker_at(const QPoint &anchor);
    void set_automatic_reactions(bool enabled);
    // Whether a newer release is known, for the context menu's red dot.
    void set_update_available(bool available);
    // The picker's dot for reactions released since the user last looked.
    void mark_new_reactions(bool unread);
    // Shows the release notice unless the pet is busy; false when refused.
    bool announce_new_reactions();

signals:
    // The context menu's first entry, or a click on the unread badge.
    void open_chat();
    // The reaction picker's account button.
    void login_requested();
    void register_requested();
    void pairing_requested();
    void account_requested();
    void logout_requested();
    void hide_requested();
    void quick_send_requested(const QString &text);
    void image_paste_requested(const QPixmap &pixmap);
    void image_drop_requested(const QString &path);
    void remote_image_drop_requested(const QString &url);
    void file_drop_requested(const QString &path);
    void link_drop_requested(const QString &url);
    // A click on the received picture; its path.
    void image_open_requested(const QString &path);
    // A web address in the bubble was clicked.
    void link_open_requested(const QString &url);
    void interaction_requested(const QString &action);
    void status_requested(const QString &code);
    // The status submenu's entry for editing the state animations and custom statuses.
    void state_animations_requested();
    // The context menu's screenshot entry.
    void screenshot_requested();
    // The context menu's notebook entry.
    void notebook_requested();
    // The context menu's "给Kezu捎个话".
    void feedback_requested();
    // The context menu's "检查更新".
    void check_update_requested();
    // Every move while no settle animation runs, and once when one ends.
    void position_changed(int x, int y);
    void size_preset_changed(const QString &preset);
    void position_lock_changed(bool locked);
    // A reaction chosen in the picker.
    void reaction_chosen(const QString &reaction_id);
    // The picker's new-release view showed ready items of this release.
    void new_reactions_seen(const QString &release_id);
    void automatic_reactions_toggled(bool enabled);
    // The context menu's "开机自启动" switched.
    void autostart_toggled(bool enabled);
    void reaction_picker_closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void present_picture();
    void wire();
    void apply_scaled_layout();
    void rescale_current_movie();
    void raise_stack();
    void follow_account_state(AccountState previous);
    void click();
    void make_room_for_message();
    void follow_new_message();
    bool showing_picture() const;
    void follow_presence();
    void follow_partner_report();
    void follow_connection_lost();
    void begin_image_catch();
    void cancel_image_catch();
    void commit_drop();
    void end_picture_wait();
    void hide_image_preview();
    void end_picture_pose_unless_shown();
    void follow_message_over_composer();

    PetProfile *m_profile = nullptr;
    PetPlacement *m_placement = nullptr;
    PetExpressions *m_expressions = nullptr;
    PetBubble *m_bubble = nullptr;
    // Where the latest left press landed, for a click on a link in the bubble.
    QPoint m_press_position;
    PetPresence *m_presence = nullptr;
    PetInteractionSurface *m_surface = nullptr;
    PetPictureCard *m_picture_card = nullptr;
    PetComposer *m_composer = nullptr;
    PetContextMenu *m_context_menu = nullptr;
    std::optional<bool> m_autostart;
    PetDesktopCitizen *m_citizen = nullptr;
    PetReactions *m_reactions = nullptr;
    // A partner message came while the composer was open: the window grows at its top and the
    // bubble shows above the composer until the composer closes or the message goes.
    bool m_message_over_composer = false;
    bool m_expanded_for_message = false;
};

} // namespace lintor

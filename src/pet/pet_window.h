#pragma once

// The pet hands out its collaborators, so their headers come with it.
#include "common/account_state.h"
#include "common/skin.h"
#include "pet/pet_bubble.h"
#include "pet/pet_composer.h"
#include "pet/pet_context_menu.h"
#include "pet/pet_expressions.h"
#include "pet/pet_picture_card.h"
#include "pet/pet_placement.h"
#include "pet/pet_presence.h"
#include "pet/pet_profile.h"
#include "pet/pet_reactions.h"
#include "pet/pet_types.h"

#include <QWidget>

#include <optional>

class QPixmap;

namespace lintor {

class PetDesktopCitizen;
class PetInteractionSurface;
class ScreenshotActivity;

// The desktop pet: a small frameless always-on-top window that stands for the partner once the
// account is paired and for the user before. It owns the collaborators that do the work and
// wires them together:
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
// The controller drives the collaborators through their own operations and the pet through the
// few below, which span several of them (what shows when a reaction, an interaction or a picture
// takes the stage). Every user action leaves as one of the pet's signals. GUI thread only.
class PetWindow : public QWidget {
    Q_OBJECT

public:
    explicit PetWindow(Skin partner_skin = Skin::white, Skin own_skin = Skin::brown,
                       StateMatcher state_matcher = {}, StateGifMatcher state_gif_matcher = {},
                       QWidget *parent = nullptr);
    ~PetWindow() override;

    PetProfile &profile() const { return *m_profile; }
    PetPlacement &placement() const { return *m_placement; }
    PetPresence &presence() const { return *m_presence; }
    PetExpressions &expressions() const { return *m_expressions; }
    PetBubble &bubble() const { return *m_bubble; }
    PetPictureCard &picture_card() const { return *m_picture_card; }
    PetComposer &composer() const { return *m_composer; }
    PetContextMenu &context_menu() const { return *m_context_menu; }
    PetReactions &reactions() const { return *m_reactions; }
    PetInteractionSurface *interaction_surface() const { return m_surface; }
    PetDesktopCitizen &desktop_citizen() const { return *m_citizen; }

    // Logout or an account switch: everything the session showed goes.
    void reset_session();
    // While it is active the picker and the release notice keep still.
    void set_screenshot_activity(const ScreenshotActivity *activity);

    // A reaction that stays on the pet; without a message the composer and the notice make way.
    void play_meme(const QString &path, const QString &message = {});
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
    // After every message the user sent, from the pet or the chat window.
    void finish_local_send();
    // The outcome of a dropped or pasted picture, file or link: the pose an attempt left behind
    // ends, and `message` shows for 2.5 s (success) or 4 s.
    void finish_image_send(bool succeeded, const QString &message);

signals:
    // The context menu's first entry, or a click on the unread badge.
    void open_chat();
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
    void interaction_requested(const QString &action);
    void status_requested(const QString &code);
    // The context menu's screenshot entry.
    void screenshot_requested();
    // Every move while no settle animation runs, and once when one ends.
    void position_changed(int x, int y);
    void size_preset_changed(const QString &preset);
    void position_lock_changed(bool locked);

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

    PetProfile *m_profile = nullptr;
    PetPlacement *m_placement = nullptr;
    PetExpressions *m_expressions = nullptr;
    PetBubble *m_bubble = nullptr;
    PetPresence *m_presence = nullptr;
    PetInteractionSurface *m_surface = nullptr;
    PetPictureCard *m_picture_card = nullptr;
    PetComposer *m_composer = nullptr;
    PetContextMenu *m_context_menu = nullptr;
    PetDesktopCitizen *m_citizen = nullptr;
    PetReactions *m_reactions = nullptr;
};

} // namespace lintor
